# What `cmake --install` puts in place and the two Debian packages carry:
# dorv (the tool, its manual page and completions) and dorv-sim (the local
# stand-in for the service, which alone links cpp-httplib).
include(GNUInstallDirs)

# Debian's own variables for who packages, as dch reads them.
set(maintainer "dorv developers <dorv@example.org>")
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(maintainer "$ENV{DEBEMAIL}")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  endif()
endif()
set(DORV_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING
  "Maintainer field of the Debian packages: Name <address> (default from DEBFULLNAME and DEBEMAIL)")

# The Debian changelog describes this version, or the packages would lie.
file(STRINGS dist/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^dorv \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/changelog starts with '${changelog_top}', not version ${PROJECT_VERSION}")
endif()
# The manual pages' footer: the version and the day of its changelog entry.
file(STRINGS dist/changelog changelog_dates REGEX "^ -- ")
list(GET changelog_dates 0 release_line)
if(NOT release_line MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "dist/changelog: no date in '${release_line}'")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
string(LENGTH "${CMAKE_MATCH_1}" day_digits)
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
if(month LESS 10)
  set(month 0${month})
endif()
if(day_digits EQUAL 1)
  set(day 0${day})
endif()
set(DORV_RELEASE_DATE ${year}-${month}-${day})

# The licence text as the copyright file's format wants it: indented by one
# space, an empty line as " .". Its title and copyright line are the file's own fields.
file(STRINGS LICENSE license_lines)
list(SUBLIST license_lines 4 -1 license_lines)
list(TRANSFORM license_lines PREPEND " ")
list(TRANSFORM license_lines REPLACE "^ $" " .")
list(JOIN license_lines "\n" DORV_LICENSE_TEXT)
set(dist ${PROJECT_BINARY_DIR}/dist)
configure_file(dist/copyright.in ${dist}/copyright @ONLY)

# Compressed as Debian installs them; -n keeps the name and time out, so that
# the same sources give the same bytes.
set(compressed "")
foreach(source IN ITEMS dorv.1 dorv-sim.1)
  configure_file(dist/${source}.in ${dist}/${source} @ONLY)
  list(APPEND compressed ${source})
endforeach()
configure_file(dist/changelog ${dist}/changelog COPYONLY)
list(APPEND compressed changelog)
set(gzipped "")
foreach(file IN LISTS compressed)
  add_custom_command(OUTPUT ${dist}/${file}.gz
    COMMAND gzip -9nkf ${file}
    DEPENDS ${dist}/${file}
    WORKING_DIRECTORY ${dist}
    VERBATIM)
  list(APPEND gzipped ${dist}/${file}.gz)
endforeach()
add_custom_target(dist_files ALL DEPENDS ${gzipped})

# Component tool is the package dorv, component sim the package dorv-sim.
set(components tool sim)
set(programs dorv dorv-sim)
foreach(component program IN ZIP_LISTS components programs)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(FILES ${dist}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT ${component})
  # A native package's changelog is changelog.gz.
  install(FILES ${dist}/copyright ${dist}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${program} COMPONENT ${component})
endforeach()
# Where each shell loads a command's completion when it is first completed.
install(FILES dist/dorv.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dorv COMPONENT tool)
install(FILES dist/_dorv DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
  COMPONENT tool)
install(FILES dist/dorv.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
  COMPONENT tool)

set(CPACK_PACKAGE_CONTACT "${DORV_PACKAGE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The dependencies are the Debian libraries each program links, as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME dorv)
set(CPACK_COMPONENT_TOOL_DISPLAY_NAME "dorv")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
  "moves a DORV confidential container service to a new image
dorv updates a confidential container service of the DORV service of the
Zelmora cloud to a new container image in one run. It fetches the service's
configuration, sets the new image, registers a baseline for the image, waits
until the service has computed the image's baseline value, writes the value
as the image digest and submits the changed configuration.

Every request is signed with the user's key pair and sent over HTTPS. The
package carries the manual page and completions for bash, zsh and fish.")
set(CPACK_DEBIAN_SIM_PACKAGE_NAME dorv-sim)
set(CPACK_COMPONENT_SIM_DISPLAY_NAME "dorv-sim")
set(CPACK_COMPONENT_SIM_DESCRIPTION
  "local stand-in for the DORV service, to try dorv without an account
dorv-sim serves the API of the DORV service on 127.0.0.1 from memory, over
HTTPS with a certificate made at start or over plain HTTP, and checks every
request's signature against one key pair. It starts with a demo service or
with the services of a JSON file.

Options make it answer the way a real service can fail (a failed baseline,
conflicting registrations, a refused update, throttling), so that deployment
pipelines can rehearse each road before they meet it.")
include(CPack)

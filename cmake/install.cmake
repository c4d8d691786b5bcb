# What `cmake --install` puts in place. debian/ makes the same files into the
# packages dorv (the tool, its manual page and completions) and dorv-sim (the
# local stand-in for the service).
include(GNUInstallDirs)

# The Debian changelog is the one place of the release's date, and describes
# this version, or the packages would lie.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS debian/changelog debian/copyright
  LICENSE)
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
foreach(field Version Timestamp)
  execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l debian/changelog -S ${field}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE changelog_${field} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT changelog_Version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's last entry is version ${changelog_Version}, "
    "not ${PROJECT_VERSION}")
endif()
# The manual pages' footer: the day of that entry.
execute_process(COMMAND date -u -d @${changelog_Timestamp} +%F
  OUTPUT_VARIABLE DORV_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# debian/copyright holds the licence as its format wants it: indented by one
# space, an empty line as " .". Its title and copyright line are the file's own fields.
file(STRINGS LICENSE license_lines)
list(SUBLIST license_lines 4 -1 license_lines)
list(TRANSFORM license_lines PREPEND " ")
list(TRANSFORM license_lines REPLACE "^ $" " .")
list(JOIN license_lines "\n" license_text)
file(READ debian/copyright copyright)
string(FIND "${copyright}" "\nLicense: Expat\n${license_text}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "debian/copyright does not hold the licence text of LICENSE")
endif()

# Compressed as Debian installs them; -n keeps the name and time out, so that
# the same sources give the same bytes.
set(dist ${PROJECT_BINARY_DIR}/dist)
set(compressed "")
foreach(source IN ITEMS dorv.1 dorv-sim.1)
  configure_file(dist/${source}.in ${dist}/${source} @ONLY)
  list(APPEND compressed ${source})
endforeach()
configure_file(debian/changelog ${dist}/changelog COPYONLY)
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

foreach(program IN ITEMS dorv dorv-sim)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${dist}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # A native package's changelog is changelog.gz.
  install(FILES debian/copyright ${dist}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${program})
endforeach()
# Where each shell loads a command's completion when it is first completed:
# for zsh, vendor-completions for Debian's packages (the prefix /usr), and
# site-functions for any other prefix.
install(FILES dist/dorv.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dorv)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_completions ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(zsh_completions ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
install(FILES dist/_dorv DESTINATION ${zsh_completions})
install(FILES dist/dorv.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

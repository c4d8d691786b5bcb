# The compiler and linker flags of Debian's package build: dpkg-buildflags with
# the options debian/rules sets (all the hardening: fortified calls, the stack
# protector, relocations read-only and bound at start; and the build path kept
# out of the binaries). The package build passes them through the environment;
# every other optimised build takes them from here, so that what is tested is
# what is packaged. The build type keeps its own optimisation and debugging
# flags; fortification needs optimisation, and the sanitizers replace it.
option(DORV_BUILDFLAGS "Add the flags of dpkg-buildflags (off: they come from the environment)" ON)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(DORV_BUILDFLAGS AND NOT DORV_SANITIZE)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags not found (Debian's dpkg-dev has it); "
      "-DDORV_BUILDFLAGS=OFF builds with the flags of the environment only")
  endif()
  file(STRINGS debian/rules maint_options REGEX "^export DEB_BUILD_MAINT_OPTIONS = ")
  string(REGEX REPLACE "^[^=]*= " "" maint_options "${maint_options}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS debian/rules)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maint_options}
        ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
    set(dpkg_${kind} "${flags}")
  endforeach()
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${dpkg_CPPFLAGS};${dpkg_CXXFLAGS}>")
  add_link_options("$<$<NOT:$<CONFIG:Debug>>:${dpkg_LDFLAGS}>")
endif()

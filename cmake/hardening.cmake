# The hardening Debian's dpkg-buildflags gives packages (with hardening=+all):
# fortified calls, stack protector, position-independent executables, and
# relocations read-only and bound at start. Every optimised build gets them, so
# that what is tested is what is packaged; fortification needs optimisation, and
# the sanitizers replace it.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT DORV_SANITIZE)
  add_compile_options(
    "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-Wformat;-Werror=format-security>")
  add_link_options("$<$<NOT:$<CONFIG:Debug>>:LINKER:-z,relro;LINKER:-z,now>")
endif()

# SPDX-License-Identifier: MIT
# Debian's hardening flags (dpkg-buildflags with hardening=+all) for every program and library of
# the build, so the shipped binaries are built as a distribution builds them. Sanitized builds get
# none of them: the sanitizers do these checks themselves, and _FORTIFY_SOURCE's wrappers hide
# calls from ASan.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(NOT VANTIX_HARDEN)
  message(STATUS "Vantix: built without the hardening flags (VANTIX_HARDEN is OFF)")
  return()
endif()
if(VANTIX_SANITIZE)
  message(STATUS "Vantix: built without the hardening flags: VANTIX_SANITIZE is ON")
  return()
endif()

# PIE programs: the executables are linked with -pie, as position-independent code is already on.
check_pie_supported(LANGUAGES C CXX)

# Flags the compiler knows (-fcf-protection is x86 only, -fstack-clash-protection not everywhere).
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "VANTIX_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()

# A format string that is not a literal and has no arguments is an error in any build.
add_compile_options(-Wformat -Werror=format-security)

# _FORTIFY_SOURCE works only when optimizing (glibc warns otherwise); flags given from outside,
# as a distribution's build passes them, choose its level. -U: some compilers define it already.
if(NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

# Read-only relocations, bound at load time.
add_link_options(-Wl,-z,relro -Wl,-z,now)

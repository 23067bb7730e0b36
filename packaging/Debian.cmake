# SPDX-License-Identifier: MIT
# The Debian packages, split as a distribution splits them: cpack -G DEB in the build folder makes
# one package per install component.
#   runtime      libvantix1      the library, the virtual instrument, the circuit files, the udev rule
#   development  libvantix-dev   headers, pkg-config file, CMake package, the libvantix.so link
#   cli          vantix          the command line (no Qt), its man page and completions
#   app          vantix-sample   the Qt application, its man page, desktop entry, icon, AppStream
#                                data, and the library's Qt progress-window module
#   python       python3-vantix  the Python module, once python/ installs one (see below)
# Library dependencies come from dpkg-shlibdeps; each package that uses the library depends on
# libvantix1 of the same version; what a program needs at run time without linking it is named.

get_cmake_property(VANTIX_COMPONENTS COMPONENTS)
if("Unspecified" IN_LIST VANTIX_COMPONENTS)
  message(FATAL_ERROR "Vantix: an install() rule has no COMPONENT, so no package would hold its "
    "files; give it one of the components listed in packaging/Debian.cmake")
endif()

set(VANTIX_PACKAGE_MAINTAINER "The Vantix host software developers <vantix@example.org>"
  CACHE STRING "The Debian packages' Maintainer field")
set(VANTIX_DEB_RELEASE 1)
set(VANTIX_DEB_VERSION ${PROJECT_VERSION}-${VANTIX_DEB_RELEASE})

# The changelog is kept by hand, as debian/changelog is; its newest entry must be this version.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^vantix \\(${VANTIX_DEB_VERSION}\\) ")
  message(FATAL_ERROR "Vantix: packaging/changelog does not start with an entry for ${VANTIX_DEB_VERSION}")
endif()
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/changelog > ${changelog_gz}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/changelog
  VERBATIM)
add_custom_target(vantix_deb_changelog ALL DEPENDS ${changelog_gz})

# The copyright file in Debian's machine-readable format, made from LICENSE (MIT is "Expat" there).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]+\n+" "" license_text "${license}")
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " license_text "${license_text}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: vantix\n"
  "Upstream-Contact: ${VANTIX_PACKAGE_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  " ${license_text}\n")

# Each package's copyright and changelog, and its lintian overrides (packaging/<package>/
# lintian-overrides, each with its reason): only in the packages (EXCLUDE_FROM_ALL), not in a
# plain cmake --install.
set(VANTIX_DEB_NAME_runtime libvantix1)
set(VANTIX_DEB_NAME_development libvantix-dev)
set(VANTIX_DEB_NAME_cli vantix)
set(VANTIX_DEB_NAME_app vantix-sample)
set(VANTIX_DEB_NAME_python python3-vantix)
foreach(component IN LISTS VANTIX_COMPONENTS)
  if(NOT DEFINED VANTIX_DEB_NAME_${component})
    message(FATAL_ERROR "Vantix: the install component '${component}' has no Debian package in packaging/Debian.cmake")
  endif()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VANTIX_DEB_NAME_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(overrides ${CMAKE_CURRENT_SOURCE_DIR}/${VANTIX_DEB_NAME_${component}}/lintian-overrides)
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
      RENAME ${VANTIX_DEB_NAME_${component}} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VANTIX_COMPONENTS})
set(CPACK_PACKAGE_NAME vantix)
set(CPACK_PACKAGE_VENDOR "The Vantix host software developers")
set(CPACK_PACKAGE_CONTACT "${VANTIX_PACKAGE_MAINTAINER}")
# CPack puts a summary other than its default above every package's own description; each
# package here has its own first line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VANTIX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE vantix)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VANTIX_RUNTIME_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# CPack gives a package with a library in /usr/lib maintainer scripts that call ldconfig; the
# trigger below does that job, and this script takes them out again.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/DropLdconfigScripts.cmake)

# The library's package is named after its SONAME; a new ABI version is a new package name here
# and in scripts/check-packages.sh and scripts/smoke-install.sh.
if(NOT VANTIX_SO_VERSION EQUAL 1)
  message(FATAL_ERROR "Vantix: libvantix.so.${VANTIX_SO_VERSION} belongs in a package libvantix${VANTIX_SO_VERSION}")
endif()
# What dpkg-shlibdeps gives a program built against the library (written here rather than by
# CPack, which would also look for a SONAME on the virtual instrument module).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/libvantix1/shlibs
  "libvantix ${VANTIX_SO_VERSION} libvantix1 (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvantix1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The symbols file names each export and the version that brought it (dpkg-shlibdeps prefers it
# to shlibs); scripts/check-packages.sh checks it against the library's exports.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/libvantix1/triggers
  ${CMAKE_CURRENT_BINARY_DIR}/libvantix1/shlibs ${CMAKE_CURRENT_SOURCE_DIR}/libvantix1/symbols)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library for the Vantix logic analyzer and pattern generator
libvantix drives the Vantix, a USB logic analyzer and digital pattern
generator, through nine C functions, and loads no Qt. This package holds the
shared library, the virtual instrument that emulates the device so that
everything runs without hardware, the circuit files the library loads into the
instrument's FPGA, and the udev rule that gives the logged-in user access.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvantix-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "development files for libvantix
The C header files, the pkg-config file, the CMake package
(find_package(Vantix) gives Vantix::vantix) and the link needed to build
programs against libvantix, the library for the Vantix logic analyzer and
pattern generator.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME vantix)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_CLI_DEPENDS runtime)
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "sigrok-cli")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "pulseview, gtkwave")
set(CPACK_DEBIAN_CLI_DESCRIPTION "command line for the Vantix logic analyzer and pattern generator
The vantix command captures, plays patterns, converts and decodes captures
(sigrok session, VCD, CSV, PNG) from a shell or a script, on the instrument or
on the virtual instrument. It needs neither Qt nor a display. Manual page and
bash and zsh completion included.")

set(CPACK_DEBIAN_APP_PACKAGE_NAME vantix-sample)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_APP_DEPENDS runtime)
# Qt's platform plug-ins (the window cannot open without one) and the Japanese font.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_APP_PACKAGE_SUGGESTS "vantix, sigrok-cli, pulseview, gtkwave")
set(CPACK_DEBIAN_APP_DESCRIPTION "Qt application for the Vantix logic analyzer and pattern generator
vantix-sample is the desktop application (Japanese user interface) for the
Vantix: capture with a trigger, a waveform viewer with cursors, measurements
and protocol decoding, pattern generation, and saving as sigrok session, VCD,
CSV or PNG. It also holds the progress window that libvantix shows in Qt
programs while a circuit loads.")

# python3-vantix: when python/ installs its module with COMPONENT python (to
# lib/python3/dist-packages under the prefix), the package is made from here, and
# scripts/check-packages.sh imports it from a root holding libvantix1 and it alone.
if("python" IN_LIST VANTIX_COMPONENTS)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vantix)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python module for the Vantix logic analyzer and pattern generator
The vantix module drives the Vantix, a USB logic analyzer and digital pattern
generator, or its virtual instrument from Python 3, through libvantix.")
endif()

include(CPack)

# SPDX-License-Identifier: MIT
# Read by cpack (CPACK_PROJECT_CONFIG_FILE, set in packaging.cmake) before it makes the packages.
# QUELVANE_PREFIX: the prefix the build was configured for; QUELVANE_LIBRARY: the shared library;
# QUELVANE_SHLIBDEPS_DIR: a folder to run dpkg-shlibdeps in.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# GNUInstallDirs chose the folders when the build was configured: Debian's multiarch ones only
# for the prefix /usr.
if(NOT QUELVANE_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "cpack -G DEB: this build is configured for the prefix ${QUELVANE_PREFIX}, "
    "whose library folder is not Debian's; make the packages from a build configured with "
    "-DCMAKE_INSTALL_PREFIX=/usr, as scripts/package does")
endif()
# libquelvane0's Depends from dpkg-shlibdeps on the library the build made, as CPack would find
# them itself had that package not to stay without the ldconfig maintainer scripts CPack adds.
# dpkg-shlibdeps reads the source package's control file, which may be empty.
file(REMOVE_RECURSE "${QUELVANE_SHLIBDEPS_DIR}")
file(WRITE "${QUELVANE_SHLIBDEPS_DIR}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O "-e${QUELVANE_LIBRARY}"
  WORKING_DIRECTORY "${QUELVANE_SHLIBDEPS_DIR}"
  OUTPUT_VARIABLE depends ERROR_VARIABLE error RESULT_VARIABLE result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps ${QUELVANE_LIBRARY} failed (${result}): ${error}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${depends}")

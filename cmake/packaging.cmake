# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in the build folder makes quelvane_<version>_amd64.deb
# from the install rules, its Depends computed by dpkg-shlibdeps from the binaries' libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quelvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reduce true-colour pictures to 16-bit pixel layouts")
set(CPACK_PACKAGE_DESCRIPTION
  "Quelvane reduces true-colour pictures to five 16-bit pixel layouts (X1R5G5B5, R5G6B5, R6G5B5,
R5G5B6, X4R4G4B4) with no dithering, an 8 x 8 ordered dither or an error diffusion, and writes
and reads 16-bit BMP files. This package holds the window (quelvane), the command line
(quelvane-cli), the C library libquelvane with its header, pkg-config and CMake files, and the
Python module.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quelvane maintainers <maintainers@quelvane.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries inside the package itself, which dpkg-shlibdeps would otherwise look for.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The completion's loader, the window's Chinese font and Qt's Chinese dialogs, numpy for the
# Python module: each used when present.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, fonts-wqy-microhei, qt6-translations-l10n, python3-numpy")
include(CPack)

# SPDX-License-Identifier: MIT
# The Debian packages: one `cpack -G DEB` run makes a package of each install component,
#   libquelvane0      (library)      the shared library
#   libquelvane-dev   (development)  the header, the static library, quelvane.pc, the CMake package
#   python3-quelvane  (python)       the Python package
#   quelvane-cli      (cli)          the command line, its man page and bash completion
#   quelvane          (window)       the window, its man page, desktop entry, icons and metainfo
# each with the copyright file and the Debian changelog in /usr/share/doc/<package>/.
# scripts/package builds them as Debian builds its own: prefix /usr, so that GNUInstallDirs
# chooses the multiarch folders, and dpkg-buildflags' hardening flags.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME quelvane)
set(CPACK_DEBIAN_PACKAGE_SOURCE quelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The packaging's own revision of the version, as data/changelog's newest entry names it.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(package_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_PACKAGE_VENDOR "Quelvane")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quelvane maintainers <maintainers@quelvane.invalid>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)

set(components library development cli)
if(TARGET quelvane_python)
  list(APPEND components python)
endif()
if(QUELVANE_GUI)
  list(APPEND components window)
endif()
set(CPACK_COMPONENTS_ALL ${components})
# Each package holds one component; the others depend on the library of the very same version,
# since the programs link its private C++ units (src/capi/quelvane.map).
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
foreach(component DEVELOPMENT CLI PYTHON WINDOW)
  set(CPACK_COMPONENT_${component}_DEPENDS library)
endforeach()

# Description: the summary, then lines of at most 80 columns.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libquelvane0)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "reduce true-colour pixels to 16-bit layouts (library)
libquelvane converts true-colour pixels to 16-bit pixel layouts (X1R5G5B5,
R5G6B5, R6G5B5, R5G5B6, X4R4G4B4 and more) with no dithering, ordered dithers
or error diffusion, exactly to the bit on every CPU, and writes 16-bit BMP
files, C arrays and the image forms of embedded graphics frameworks.
.
This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquelvane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The static library and the CMake package's imported targets name Highway and liblz4.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libhwy-dev, liblz4-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "reduce true-colour pixels to 16-bit layouts (development files)
libquelvane converts true-colour pixels to 16-bit pixel layouts with no
dithering, ordered dithers or error diffusion, and writes 16-bit BMP files,
C arrays and the image forms of embedded graphics frameworks.
.
This package holds the C header, the static library, the pkg-config file and
the CMake package (find_package(Quelvane)), whose quelvane_add_image() turns
pictures into C sources at build time with quelvane-cli.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS quelvane-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME quelvane-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_CLI_DESCRIPTION "reduce true-colour pictures to 16-bit pixel layouts, in batches
quelvane-cli converts JPEG, PNG, BMP and other pictures to 16-bit pixel layouts
with a choice of dithers, compares the results, and writes them as 16-bit BMP
files, raw words, C arrays and the image forms of embedded graphics
frameworks, for scripts and batch work.
.
This package holds the command line program, its manual page and its bash
completion.")
# The completion's loader, used when present.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quelvane)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "reduce true-colour pictures to 16-bit pixel layouts in a window
Quelvane opens a picture, reduces it to one of five 16-bit pixel layouts
(X1R5G5B5, R5G6B5, R6G5B5, R5G5B6, X4R4G4B4) with no dithering, an ordered
dither or an error diffusion, shows the result and saves it as a 16-bit BMP
file; its compare window sets the layouts and dithers side by side.
.
This package holds the window, its manual page, desktop entry, icons and
AppStream metainfo.")
# The window's Chinese font and Qt's Chinese dialogs, used when present.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quelvane)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The extension is built for one Python version; numpy carries every picture in and out.
if(TARGET quelvane_python)
  string(REPLACE "." ";" python_parts ${QUELVANE_PYTHON_VERSION})
  list(GET python_parts 1 python_minor)
  math(EXPR python_next "${python_minor} + 1")
  list(GET python_parts 0 python_major)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${QUELVANE_PYTHON_VERSION}~), python3 (<< ${python_major}.${python_next}), python3-numpy")
endif()
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "reduce true-colour pictures to 16-bit pixel layouts (Python 3)
The quelvane module converts numpy arrays and PIL images to 16-bit pixel
layouts with no dithering, ordered dithers or error diffusion, exactly as the
quelvane-cli command does, and reads and writes 16-bit BMP files, C arrays and
the image forms of embedded graphics frameworks.
.
This package holds the module for Python 3, with its type stubs.")

# Dependencies from dpkg-shlibdeps, on the libraries the binaries link; libquelvane.so.0 is
# found in the build tree, and the component dependencies above name its package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src/capi)
# Not on the library's own package: CPack would add maintainer scripts that call ldconfig for
# it. That package has its shlibs file and its ldconfig trigger from here, its dependencies from
# cmake/cpack_config.cmake, which cpack reads (CPACK_PROJECT_CONFIG_FILE).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
set(package_control ${PROJECT_BINARY_DIR}/package-control)
file(MAKE_DIRECTORY ${package_control}/library ${package_control}/python)
file(WRITE ${package_control}/library/shlibs
     "libquelvane ${PROJECT_VERSION_MAJOR} libquelvane0 (>= ${package_version})\n")
file(WRITE ${package_control}/library/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    "${package_control}/library/shlibs;${package_control}/library/triggers")
# Python's byte code compiled on installing and removed before removing, as Debian's own Python
# packages do, so that a purge leaves no __pycache__ behind.
file(WRITE ${package_control}/python/postinst "#!/bin/sh
set -e
if [ \"$1\" = configure ] && command -v py3compile >/dev/null 2>&1; then
  py3compile -p python3-quelvane
fi
")
file(WRITE ${package_control}/python/prerm "#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
  py3clean -p python3-quelvane
fi
")
file(CHMOD ${package_control}/python/postinst ${package_control}/python/prerm
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    "${package_control}/python/postinst;${package_control}/python/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cpack_config.cmake CONTENT "
set(QUELVANE_PREFIX \"${CMAKE_INSTALL_PREFIX}\")
set(QUELVANE_LIBRARY \"$<TARGET_FILE:libquelvane>\")
set(QUELVANE_SHLIBDEPS_DIR \"${package_control}/shlibdeps\")
include(\"${PROJECT_SOURCE_DIR}/cmake/cpack_config.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_config.cmake)

# The copyright file and the changelog in every package's documentation folder. The changelog's
# newest entry must name the version being packaged.
set(changelog ${PROJECT_SOURCE_DIR}/data/changelog)
file(STRINGS ${changelog} newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^quelvane \\(${package_version}\\) ")
  message(FATAL_ERROR "${changelog}: the newest entry is '${newest}', not version ${package_version}")
endif()
set(changelog_gz ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9n -c ${changelog} > ${changelog_gz}
  DEPENDS ${changelog} COMMENT "Debian changelog")
add_custom_target(quelvane_changelog ALL DEPENDS ${changelog_gz})
foreach(component IN LISTS components)
  string(TOUPPER ${component} name)
  set(package ${CPACK_DEBIAN_${name}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  # lintian wants a package's first version to close the bug that asked for it in Debian; these
  # packages are made here by cpack, never uploaded to Debian, so there is no such bug.
  file(WRITE ${package_control}/overrides/${package}
       "# Made by the project's own build and not uploaded to Debian: no bug asked for it.\n"
       "${package}: initial-upload-closes-no-bugs\n")
  install(FILES ${package_control}/overrides/${package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endforeach()
include(CPack)

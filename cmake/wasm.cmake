# SPDX-License-Identifier: MIT
# The library-only build (-DQUELVANE_LIBRARY_ONLY=ON) for WebAssembly under `emcmake cmake`,
# its tests run in node (scripts/wasm). Included by the top-level CMakeLists.txt in place of
# finding Highway and GoogleTest, which Debian has only for its own architectures: Highway is
# its headers alone, compiled for the one target the build is for, and GoogleTest is built
# here from Debian's sources (scripts/setup wasm).
option(QUELVANE_WASM_SIMD "WebAssembly's 128-bit SIMD (Highway's WASM target); OFF gives EMU128" ON)
option(QUELVANE_WEB "The browser page's module (scripts/web) in place of the node programs" OFF)
if(NOT QUELVANE_LIBRARY_ONLY)
  message(FATAL_ERROR "QUELVANE_LIBRARY_ONLY=OFF: the WebAssembly build has only the C library and its tests")
endif()

# C++ exceptions unwind in WebAssembly only when every unit and the link are built for them;
# without, a throw reaches JavaScript as a bare number.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
if(QUELVANE_WASM_SIMD)
  add_compile_options(-msimd128)
endif()
# One Highway target, the static one: its calls then need none of libhwy's run-time dispatch.
add_compile_definitions(HWY_COMPILE_ONLY_STATIC=1)

# The programs may grow their memory to the 4 GiB of wasm32 (the largest picture has 2 GiB of
# pixels). emmalloc, as dlmalloc asks sbrk for a block beyond 2 GiB in one signed 32-bit step
# and fails.
add_link_options(-sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sMALLOC=emmalloc)
# The browser page's module (web/) calls from one worker on memory of its own, with no
# threads, so that the page needs no cross-origin isolation from the server that hosts it.
if(NOT QUELVANE_WEB)
  # Threads are web workers on memory they share, which every unit is built for; the programs
  # start with workers for the eight threads the C API's test converts on at once, and end
  # them when main() returns.
  add_compile_options(-pthread)
  add_link_options(-pthread -sPTHREAD_POOL_SIZE=8 -sEXIT_RUNTIME=1)
  # The programs see the real file system (the tests' scratch folders, their data) and take
  # node's environment (QUELVANE_SIMD).
  add_link_options(-sNODERAWFS=1 "SHELL:--pre-js ${CMAKE_CURRENT_LIST_DIR}/wasm/node_environment.js")
endif()
# emcc's optimizer above -O1 runs in node on Debian's JavaScript packages.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
# Node 20's fetch cannot read the .wasm file beside the program: without it, emscripten's loader
# reads the file.
set(CMAKE_CROSSCOMPILING_EMULATOR node --no-experimental-fetch)

# Highway: its headers (through a folder of their own, as /usr/include would bring the host's
# C library), and the few run-time functions its headers and its test fixture call.
set(hwy_headers ${CMAKE_BINARY_DIR}/highway-include)
file(MAKE_DIRECTORY ${hwy_headers})
file(CREATE_LINK /usr/include/hwy ${hwy_headers}/hwy SYMBOLIC)
add_library(quelvane_hwy STATIC ${CMAKE_CURRENT_LIST_DIR}/wasm/highway_runtime.cc)
target_include_directories(quelvane_hwy SYSTEM PUBLIC $<BUILD_INTERFACE:${hwy_headers}>)
add_library(hwy::hwy ALIAS quelvane_hwy)
# Installed beside libquelvane.a, whose programs need its functions too.
install(TARGETS quelvane_hwy EXPORT QuelvaneTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# GoogleTest from Debian's sources.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

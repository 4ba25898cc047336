# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm Linux with Debian's aarch64-linux-gnu compilers (scripts/setup
# cross), for the library-only build (-DQUELVANE_LIBRARY_ONLY=ON); scripts/cross arm64 uses it.
# The C library to link comes from /usr/aarch64-linux-gnu, Highway and GoogleTest from the arm64
# multiarch packages in /usr/lib/aarch64-linux-gnu, whose headers are the ones in /usr/include
# that every architecture shares. ctest runs the test programs under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# "/" as a root as well: the multiarch folders are /usr/lib/aarch64-linux-gnu and /usr/include,
# and with the library architecture set no x86-64 library folder is searched.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run on the multiarch loader and libraries (libc6:arm64, which Highway's
# package brings): Highway is only there, and the loader under /usr/aarch64-linux-gnu would load
# that other build of libc.so.6 beside its own, which hangs the first new thread. The CPU qemu
# emulates is chosen with QEMU_CPU in the environment (scripts/cross).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
# Which Highway targets a test program runs depends on the CPU qemu is told to be, so its tests
# are listed under the emulator when ctest runs rather than once after the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

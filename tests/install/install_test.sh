#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# install_test.sh BUILD SOURCE: installs BUILD into a scratch DESTDIR as a package would (prefix
# /usr), checks the files laid out, builds a small C program against the installed library once
# through pkg-config and once through find_package(Quelvane), runs them, and runs the installed CLI.
set -euo pipefail
# A pipe into grep lets grep read all of it (no -q): under pipefail, the writer that -q's early
# exit leaves with SIGPIPE would fail the check.
build="$1"
source="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/quelvane-install-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr="$root/usr"
fail() { echo "install_test: $*" >&2; exit 1; }

# The library's directory as the build chose it (lib, or a multiarch folder).
pc="$(find "$usr/lib" -name quelvane.pc)"
[ -n "$pc" ] || fail "no quelvane.pc installed"
libdir="$(dirname "$(dirname "$pc")")"
# The installed programs and Python module load the installed libquelvane.so.0.
export LD_LIBRARY_PATH="$libdir"
expected=(
  bin/quelvane-cli include/quelvane/quelvane.h
  share/man/man1/quelvane-cli.1.gz share/bash-completion/completions/quelvane-cli
)
# Each package's copyright file and changelog.
packages=(libquelvane0 libquelvane-dev quelvane-cli)
grep -q '^QUELVANE_GUI:BOOL=ON' "$build/CMakeCache.txt" && packages+=(quelvane)
grep -q '^QUELVANE_PYTHON:BOOL=ON' "$build/CMakeCache.txt" && packages+=(python3-quelvane)
for package in "${packages[@]}"; do
  expected+=("share/doc/$package/copyright" "share/doc/$package/changelog.Debian.gz")
done
if grep -q '^QUELVANE_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
  expected+=(bin/quelvane share/man/man1/quelvane.1.gz share/applications/org.quelvane.Quelvane.desktop
             share/metainfo/org.quelvane.Quelvane.metainfo.xml
             share/icons/hicolor/scalable/apps/org.quelvane.Quelvane.svg)
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/org.quelvane.Quelvane.png")
    file "$usr/share/icons/hicolor/${size}x${size}/apps/org.quelvane.Quelvane.png" |
      grep "PNG image data, $size x $size" >/dev/null || fail "icon of $size pixels is not $size x $size"
  done
fi
for f in "${expected[@]}"; do [ -e "$usr/$f" ] || fail "$f not installed"; done
for f in libquelvane.so libquelvane.so.0 libquelvane.a cmake/Quelvane/QuelvaneConfig.cmake \
         cmake/Quelvane/QuelvaneConfigVersion.cmake; do
  [ -e "$libdir/$f" ] || fail "${libdir#$root}/$f not installed"
done
objdump -p "$libdir/libquelvane.so" | grep 'SONAME *libquelvane.so.0$' >/dev/null || fail "SONAME is not libquelvane.so.0"

# A consumer through pkg-config, the scratch root standing for /.
grep -qx "prefix=/usr" "$pc" || fail "quelvane.pc does not name the prefix /usr"
export PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
[ "$(pkg-config --modversion quelvane)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "pkg-config reports another version"
# shellcheck disable=SC2046
cc -Wall -Werror -o "$scratch/consumer-pc" "$source/tests/install/consumer.c" $(pkg-config --cflags --libs quelvane)
mkdir "$scratch/out"
"$scratch/consumer-pc" "$scratch/out" > "$scratch/pc.txt"

# The same through the CMake package, shared and static.
cmake -S "$source/tests/install" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$usr" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" "$scratch/out" > "$scratch/cmake.txt"
"$scratch/consumer/consumer_static" "$scratch/out" > "$scratch/static.txt"
cat "$scratch/pc.txt"
# Red, green, blue and white of R5G6B5, read back from the compatible header (form 1).
grep -qx "libquelvane [0-9.]*: R5G6B5 2x2 header 1 words F800 07E0 001F FFFF" "$scratch/pc.txt" ||
  fail "the pkg-config consumer printed: $(cat "$scratch/pc.txt")"
cmp "$scratch/pc.txt" "$scratch/cmake.txt" || fail "the find_package consumer printed otherwise"
cmp "$scratch/pc.txt" "$scratch/static.txt" || fail "the static consumer printed otherwise"
exported="$(nm -D --defined-only "$scratch/consumer/libconsumer_plugin.so" | awk '$3 ~ /^qv_|8quelvane/')"
[ -z "$exported" ] || fail "a shared library with libquelvane.a inside exports its symbols: $(head -3 <<<"$exported")"

# A firmware build that converts pictures through quelvane_add_image: a 2 x 1 BMP, red then
# blue, as LVGL 9's RGB565A8 image and as the GBA's BGR555 array.
printf 'BM\x3e\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\0\0\0\0' \
  >"$scratch/flag.bmp"
cmake -S "$source/tests/install/image_consumer" -B "$scratch/images" -DCMAKE_PREFIX_PATH="$usr" \
  -DPICTURES="$scratch" -DLVGL_INCLUDE="$source/tests/data/lvgl9" >/dev/null
cmake --build "$scratch/images" >/dev/null
"$scratch/images/show_images" >"$scratch/images.txt"
grep -qx "lvgl9 2x1 cf 20 words F800 001F alpha 255 255" "$scratch/images.txt" &&
  grep -qx "gba 2x1 words 001F 7C00" "$scratch/images.txt" ||
  fail "the quelvane_add_image consumer printed: $(cat "$scratch/images.txt")"

# The installed CLI converts the BMP the consumer wrote, and its man page renders.
"$usr/bin/quelvane-cli" --version | grep "^quelvane-cli " >/dev/null || fail "installed quelvane-cli --version"
"$usr/bin/quelvane-cli" convert -f R5G6B5 --emit raw "$scratch/out/consumer.bmp" "$scratch/out/words.raw"
[ "$(od -An -tx2 -v "$scratch/out/words.raw" | tr -s ' ')" = " f800 07e0 001f ffff" ] ||
  fail "the installed CLI wrote $(od -An -tx2 -v "$scratch/out/words.raw")"
MANWIDTH=100 man -l "$usr/share/man/man1/quelvane-cli.1.gz" 2>/dev/null | grep -- "--byte-order" >/dev/null ||
  fail "quelvane-cli(1) does not show the convert command's options"
# The Python package, where Debian's python3 looks for it under /usr, converts; its types lie in it.
for file in __init__.py __init__.pyi py.typed; do
  [ -f "$usr/lib/python3/dist-packages/quelvane/$file" ] || fail "the quelvane package has no $file"
done
if grep -q '^QUELVANE_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
  PYTHONPATH="$usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import numpy, quelvane
words = quelvane.convert(numpy.array([[[255, 0, 0], [0, 0, 255]]], numpy.uint8), 'R5G6B5', 'none')
assert words.tolist() == [[0xF800, 0x001F]], words" || fail "the installed Python module does not convert"
fi
echo "install_test: all installed files in place; consumers, CLI and Python module ran"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# package_test.sh BUILD: makes the Debian package with `cpack -G DEB` into a scratch folder and
# checks its name, its Depends (from dpkg-shlibdeps) and the files it holds.
set -euo pipefail
build="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/quelvane-package-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
(cd "$build" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log") || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb="$scratch/quelvane_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$scratch")"
dpkg-deb -I "$deb"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libstdc++6 libhwy1 libturbojpeg0 libqt6gui6; do
  [[ "$depends" == *"$library "* || "$depends" == *"$library," || "$depends" == *"$library" ]] ||
    fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/quelvane-cli ./usr/include/quelvane/quelvane.h \
         ./usr/share/man/man1/quelvane-cli.1 ./usr/share/bash-completion/completions/quelvane-cli; do
  grep -q " $f\$" <<<"$contents" || fail "$f is not in the package"
done
grep -q "libquelvane.so.0 -> " <<<"$contents" || fail "libquelvane.so.0 is not in the package"
if grep -q '^QUELVANE_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
  grep -q " ./usr/lib/python3/dist-packages/quelvane/_quelvane\.cpython-.*\.so\$" <<<"$contents" ||
    fail "the Python module is not in Debian's site folder"
fi
echo "package_test: $(basename "$deb") with Depends: $depends"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# package_test.sh BUILD [OUT]: makes the Debian packages of BUILD (configured as scripts/package
# does) with one `cpack -G DEB` run into OUT (default: a scratch folder), checks each package's
# name, fields and files, runs lintian on each (no error, no warning), then, as root, installs
# each package alone with apt-get (its dependencies from Debian, libquelvane0 for the others),
# uses it, purges it and checks that nothing of it is left.
set -euo pipefail
# A pipe into grep lets grep read all of it (no -q): under pipefail, the writer that -q's early
# exit leaves with SIGPIPE would fail the check.
build="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/quelvane-package-XXXXXX")"
out="${2:-$scratch/debs}"
mkdir -p "$out"
out="$(realpath "$out")"
# What this test installed, purged again however it ends.
installed=()
cleanup() {
  if [ ${#installed[@]} -gt 0 ]; then
    apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${installed[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package_test: $*" >&2; exit 1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
[ "$(cached CMAKE_INSTALL_PREFIX)" = /usr ] ||
  fail "$build is configured for the prefix $(cached CMAKE_INSTALL_PREFIX); the packages need /usr (scripts/package)"
version="$(cached CMAKE_PROJECT_VERSION)-1"
arch="$(dpkg --print-architecture)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
lib="./usr/lib/$multiarch"

rm -f "$out"/*.deb
(cd "$build" && cpack -G DEB -B "$out" >"$scratch/cpack.log") || { cat "$scratch/cpack.log"; fail "cpack failed"; }

# The packages the build makes, and no others; deb[NAME] is NAME's file.
declare -A deb
packages=(libquelvane0 libquelvane-dev quelvane-cli)
[ "$(cached QUELVANE_PYTHON)" = ON ] && packages+=(python3-quelvane)
[ "$(cached QUELVANE_GUI)" = ON ] && packages+=(quelvane)
for name in "${packages[@]}"; do
  deb[$name]="$out/${name}_${version}_${arch}.deb"
  [ -f "${deb[$name]}" ] || fail "no $(basename "${deb[$name]}") among $(ls "$out")"
  [ "$(dpkg-deb -f "${deb[$name]}" Version)" = "$version" ] || fail "$name's version is not $version"
done
made="$(cd "$out" && ls -- *.deb | wc -l)"
[ "$made" = "${#packages[@]}" ] || fail "cpack made $made packages, not ${#packages[@]}: $(ls "$out")"

# files NAME PATTERN... [! PATTERN...]: NAME holds its copyright file and changelog, a file
# matching each extended regular expression before the "!", and none matching one after it.
files() {
  local name="$1" contents lacking=0
  shift
  contents="$(dpkg-deb -c "${deb[$name]}" | awk '{ print $6 }')"
  for pattern in "./usr/share/doc/$name/copyright" "./usr/share/doc/$name/changelog\.Debian\.gz" "$@"; do
    if [ "$pattern" = "!" ]; then
      lacking=1
    elif [ "$lacking" = 0 ]; then
      grep -Eqx "$pattern" <<<"$contents" || fail "$name does not hold $pattern"
    else
      ! grep -Eq "$pattern" <<<"$contents" || fail "$name holds $(grep -E "$pattern" <<<"$contents" | head -1)"
    fi
  done
}
# depends NAME PACKAGE...: NAME's Depends names each PACKAGE; a PACKAGE starting with ! must not.
depends() {
  local name="$1" field
  shift
  field=", $(dpkg-deb -f "${deb[$name]}" Depends),"
  for package in "$@"; do
    if [[ "$package" == !* ]]; then
      [[ "$field" != *", ${package#!}"[\ ,]* ]] || fail "$name depends on ${package#!}: $field"
    else
      [[ "$field" == *", $package"[\ ,]* ]] || fail "$name does not depend on $package: $field"
    fi
  done
}

files libquelvane0 "$lib/libquelvane\.so\.0\.[0-9.]+" "$lib/libquelvane\.so\.0" ! '\.a$' '\.so$' '/include/' '/bin/'
depends libquelvane0 libc6 libstdc++6 libhwy1 '!libqt6gui6' '!libturbojpeg0' '!libjxl0.7'
# The ldconfig trigger, no maintainer script, and the shlibs file that names the package.
control="$scratch/control"
dpkg-deb -e "${deb[libquelvane0]}" "$control"
[ "$(cat "$control/triggers")" = "activate-noawait ldconfig" ] || fail "libquelvane0's triggers: $(cat "$control/triggers")"
for script in preinst postinst prerm postrm; do
  [ ! -e "$control/$script" ] || fail "libquelvane0 has a $script: $(cat "$control/$script")"
done
grep -Eqx "libquelvane 0 libquelvane0 \(>= $version\)" "$control/shlibs" || fail "libquelvane0's shlibs: $(cat "$control/shlibs")"

files libquelvane-dev ./usr/include/quelvane/quelvane\.h "$lib/libquelvane\.so" "$lib/libquelvane\.a" \
  "$lib/pkgconfig/quelvane\.pc" "$lib/cmake/Quelvane/QuelvaneConfig\.cmake" ! '\.so\.0' '/bin/'
depends libquelvane-dev "libquelvane0 (= $version)"

files quelvane-cli ./usr/bin/quelvane-cli ./usr/share/man/man1/quelvane-cli\.1\.gz \
  ./usr/share/bash-completion/completions/quelvane-cli ! '/bin/quelvane$' '/applications/' '/icons/' 'libquelvane\.so' '\.1$'
depends quelvane-cli "libquelvane0 (= $version)" libqt6gui6 libturbojpeg0 '!libqt6widgets6'
# It says what it holds, and never that it holds the window.
! dpkg-deb -f "${deb[quelvane-cli]}" Description | grep -i window >/dev/null || fail "quelvane-cli's description speaks of a window"

if [ -n "${deb[python3-quelvane]:-}" ]; then
  site=./usr/lib/python3/dist-packages/quelvane
  files python3-quelvane "$site/_quelvane\.cpython-[^/]*\.so" "$site/__init__\.py" "$site/__init__\.pyi" "$site/py\.typed" \
    ! 'libquelvane\.so' '/bin/'
  depends python3-quelvane "libquelvane0 (= $version)" python3 python3-numpy
fi
if [ -n "${deb[quelvane]:-}" ]; then
  files quelvane ./usr/bin/quelvane ./usr/share/man/man1/quelvane\.1\.gz \
    ./usr/share/applications/org\.quelvane\.Quelvane\.desktop ./usr/share/metainfo/org\.quelvane\.Quelvane\.metainfo\.xml \
    ./usr/share/icons/hicolor/scalable/apps/org\.quelvane\.Quelvane\.svg ./usr/share/icons/hicolor/48x48/apps/org\.quelvane\.Quelvane\.png \
    ! '/bin/quelvane-cli$' 'libquelvane\.so'
  depends quelvane "libquelvane0 (= $version)" libqt6widgets6
fi

# lintian as Debian's archive would run it, and more: any error or warning fails; the
# informational tags are shown.
unclean=()
for name in "${packages[@]}"; do
  lintian -I -E --pedantic --no-cfg "${deb[$name]}" 2>&1 | grep -v "^running with root privileges" >"$scratch/lintian-$name.txt" || true
  sed "s/^/  /" "$scratch/lintian-$name.txt"
  ! grep -Eq '^[EW]: ' "$scratch/lintian-$name.txt" || unclean+=("$name")
done
[ ${#unclean[@]} -eq 0 ] || fail "lintian reports errors or warnings on ${unclean[*]}"

if [ "$(id -u)" -ne 0 ]; then
  echo "package_test: packages made and lintian-clean; not root, so not installed"
  exit 0
fi
for name in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep 'install ok installed' >/dev/null; then
    fail "$name is installed on this machine, and this test installs and purges the packages itself: they are in $out, lintian-clean, but not tried"
  fi
done
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends "$@" >>"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log"; fail "apt-get $* failed"; }; }
# present: the packages dpkg has installed, or whose configuration files it keeps.
present() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 !~ /^.n/ { print $2 }' | sort; }
# uses NAME: what the package is for, run as a user would.
uses() {
  case "$1" in
    libquelvane0) ldconfig -p | grep "libquelvane\.so\.0 " >/dev/null || fail "ldconfig does not know libquelvane.so.0" ;;
    libquelvane-dev)
      # shellcheck disable=SC2046
      cc -Wall -Werror -o "$scratch/consumer" "$(dirname "$0")/consumer.c" $(pkg-config --cflags --libs quelvane) &&
        mkdir -p "$scratch/out" && "$scratch/consumer" "$scratch/out" | grep "R5G6B5 2x2 header 1 words F800 07E0 001F FFFF" >/dev/null ||
        fail "a C program does not build and run against the installed libquelvane-dev" ;;
    quelvane-cli) quelvane-cli --version | grep '^quelvane-cli ' >/dev/null || fail "quelvane-cli --version" ;;
    python3-quelvane)
      (cd "$scratch" && env -u PYTHONPATH /usr/bin/python3 -c "
import numpy, quelvane
assert quelvane.convert(numpy.zeros((1, 2, 3), numpy.uint8)).tolist() == [[0, 0]]") ||
        fail "the installed Python module does not convert" ;;
    quelvane) env -u DISPLAY -u WAYLAND_DISPLAY quelvane --version | grep '^quelvane ' >/dev/null || fail "quelvane --version" ;;
  esac
}
for name in "${packages[@]}"; do
  before="$(present)"
  debs=("${deb[$name]}")
  [ "$name" = libquelvane0 ] || debs=("${deb[libquelvane0]}" "${deb[$name]}")
  installed=(libquelvane0 "$name")
  apt_get install "${debs[@]}"
  uses "$name"
  files="$(dpkg -L libquelvane0 "$name" | sort -u)"
  pulled="$(comm -13 <(echo "$before") <(present) | tr '\n' ' ')"
  apt_get purge libquelvane0 "$name"
  installed=()
  ! present | grep -Ex "libquelvane0|$name" >/dev/null || fail "dpkg still keeps $name after the purge"
  # What apt brought in for it alone goes too, leaving the machine as it was.
  others="$(comm -13 <(echo "$before") <(present) | tr '\n' ' ')"
  # shellcheck disable=SC2086
  [ -z "${others// }" ] || apt_get purge $others
  while read -r path; do
    # Folders the system had already stay; every file of the packages goes.
    if [ -e "$path" ] && [ ! -d "$path" ]; then fail "$path is left after purging $name"; fi
    if [ -d "$path" ] && [[ "${path,,}" == *quelvane* ]]; then fail "the folder $path is left after purging $name"; fi
  done <<<"$files"
  echo "package_test: $name installed (with ${pulled:-nothing new}), used and purged"
done
echo "package_test: ${packages[*]} made, lintian-clean, each installed alone and purged"

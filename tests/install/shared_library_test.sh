#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shared_library_test.sh NM LIBRARY [PROGRAM...]: what libquelvane.so exports is the C API
# (qv_*, version QUELVANE_0) and, for the project's own programs, its C++ units (namespace
# quelvane, version QUELVANE_PRIVATE_0), nothing else; each PROGRAM loads libquelvane.so.0 and
# holds no copy of anything the library exports.
set -uo pipefail
# A pipe into grep lets grep read all of it (no -q): under pipefail, the writer that -q's early
# exit leaves with SIGPIPE would fail the check.
nm="$1"
library="$2"
shift 2
failed=0
fail() { echo "shared_library_test: $*" >&2; failed=1; }

exports="$("$nm" -D --defined-only "$library" | awk '$2 != "A" { print $3 }')"
[ -n "$exports" ] || fail "$library exports nothing"
strays="$(awk '{
  n = index($0, "@"); name = substr($0, 1, n - 1); version = substr($0, n); sub(/^@+/, "", version)
  if (!(name ~ /^qv_/ && version == "QUELVANE_0") &&
      !(name ~ /^_Z[A-Za-z0-9_]*N[A-Z]*8quelvane/ && version == "QUELVANE_PRIVATE_0")) print
}' <<<"$exports")"
[ -z "$strays" ] || fail "$library exports symbols outside its two version nodes: $(head -5 <<<"$strays")"

names="$(sed 's/@.*//' <<<"$exports" | sort -u)"
for program in "$@"; do
  objdump -p "$program" | grep 'NEEDED *libquelvane\.so\.0$' >/dev/null || fail "$program does not load libquelvane.so.0"
  # The program's own strong definitions: functions and data an archive member would have brought.
  copies="$(comm -12 <(echo "$names") <("$nm" --defined-only "$program" | awk '$2 ~ /^[TDBR]$/ { print $3 }' | sort -u))"
  [ -z "$copies" ] || fail "$program holds its own copy of $(wc -l <<<"$copies") of the library's symbols: $(head -3 <<<"$copies")"
done
exit "$failed"

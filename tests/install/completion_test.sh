#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# completion_test.sh COMPLETION QUELVANE_CLI: the bash completion offers the commands, every
# option that each command's --help lists, the values the help allows for an option, and files
# or folders where the help says a path goes.
set -uo pipefail
completion="$1"
cli="$(realpath "$2")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/quelvane-completion-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=/dev/null
source "$completion"
failed=0
# complete WORD...: what TAB offers after the words, the last being the one under the cursor.
complete_words() {
  COMP_WORDS=(quelvane-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _quelvane_cli
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {
  local expected="$1"
  shift
  local got
  got="$(complete_words "$@")"
  if [ "$got" != "$expected" ]; then
    echo "completion_test: quelvane-cli $* <TAB> offers '$got', not '$expected'" >&2
    failed=1
  fi
}
# expect_some VALUE... -- WORD...: TAB offers at least these values (others may add more).
expect_some() {
  local values=()
  while [ "$1" != "--" ]; do values+=("$1"); shift; done
  shift
  local got
  got=" $(complete_words "$@")"
  for value in "${values[@]}"; do
    if [[ "$got" != *" $value "* ]]; then
      echo "completion_test: quelvane-cli $* <TAB> offers '$got', without '$value'" >&2
      failed=1
    fi
  done
}
PATH="$(dirname "$cli"):$PATH"

commands="$("$cli" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }' | sort | tr '\n' ' ')"
expect "$commands" ""
for command in $commands; do
  # Every option name that the command's --help shows.
  listed="$("$cli" "$command" --help | awk '/^Options:$/ { on = 1; next } /^[A-Za-z]+:$/ { on = 0 }
    on && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' | sort | tr '\n' ' ')"
  expect "$listed" "$command" -
done
expect_some X1R5G5B5 R5G6B5 R6G5B5 R5G5B6 X4R4G4B4 -- convert -f ""
# Every value offered is one word that the option takes: a 1 x 1 picture converts with it.
values="$scratch/values"
mkdir -p "$values/out"
printf '\x42\x4d\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x20\x30\x00' >"$values/pixel.bmp"
for option in -f --dither --emit --rows --byte-order --bmp-header; do
  extra=()
  # Every layout writes raw words; the window's BMP file holds only its own five.
  case "$option" in -f | --rows | --byte-order) extra=(--emit raw) ;; esac
  for value in $(complete_words convert "$option" ""); do
    # LVGL's image file takes its framework and one of its colour formats.
    more=()
    [ "$option $value" = "--emit bin" ] && more=(--framework lvgl9 -f R5G6B5)
    if [[ ! "$value" =~ ^[A-Za-z0-9_-]+$ ]] ||
       ! "$cli" convert "$option" "$value" "${extra[@]}" "${more[@]}" "$values/pixel.bmp" --out-dir "$values/out" \
         >/dev/null 2>"$values/error"; then
      echo "completion_test: convert $option <TAB> offers '$value', which it refuses: $(cat "$values/error")" >&2
      failed=1
    fi
  done
done
expect_some R5G6B5 R5G5B6 -- convert --format R5G
expect_some none ordered diffusion -- convert --dither ""
expect_some bmp raw c -- convert --emit ""
expect_some top-down bottom-up -- convert --rows ""
expect_some le be -- convert --byte-order ""
expect_some window compatible -- convert --bmp-header ""
rm -r "$values"
cd "$scratch" && mkdir folder && touch picture.jpg
expect "folder picture.jpg " convert ""
expect "folder picture.jpg " convert picture.jpg -o ""
expect "folder " convert picture.jpg --out-dir ""
expect "" convert -j ""
expect "" convert --name ""
exit "$failed"

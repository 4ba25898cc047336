# SPDX-License-Identifier: MIT
# bash completion for quelvane-cli. The commands, their options and the values an option
# allows are read from the program's own --help, so the completion follows every option the
# installed program has.

# Prints the lines of `quelvane-cli [COMMAND] --help` that describe options, one per option:
# "NAMES TYPE VALUES" with NAMES comma-separated, TYPE "-" for a flag, VALUES comma-separated
# or "-" when the option allows any value.
_quelvane_cli_options() {
  "$1" ${2:+"$2"} --help 2>/dev/null | awk '
    /^[A-Za-z]+:$/ { section = $0; next }
    section == "Options:" && /^  -/ {
      line = $0
      names = $1
      # The option column is 30 wide: a word that starts inside it is the value type.
      rest = substr(line, length("  " names) + 1)
      start = match(rest, /[^ ]/)
      if (start == 0 || length("  " names) + start > 30) { print names, "-", "-"; next }
      argument = substr(rest, start)
      sub(/  .*/, "", argument)           # the description after two spaces
      sub(/ Excludes:.*/, "", argument)
      type = argument; values = "-"
      if (index(argument, ":") > 0) {
        type = substr(argument, 1, index(argument, ":") - 1)
        list = substr(argument, index(argument, ":") + 1)
        sub(/=.*/, "", list)          # the default
        if (list ~ /^\{.*\}$/) {
          values = substr(list, 2, length(list) - 2)
        } else if (list ~ /, | or /) {
          # "A, B (or C, D) or 0..4": the names, without the words and ranges around them.
          gsub(/[(),]/, " ", list)
          n = split(list, parts, / +/)
          values = ""
          for (i = 1; i <= n; i++) {
            if (parts[i] == "" || parts[i] == "or" || parts[i] ~ /^[0-9]+\.\.[0-9]+$/) continue
            values = values (values == "" ? "" : ",") parts[i]
          }
        } else {
          type = type ":" list        # a checked value such as N:UINT: nothing to offer
        }
      }
      gsub(/ /, "", type)
      print names, type, values
    }'
}

# The commands listed under "Subcommands:".
_quelvane_cli_commands() {
  "$1" --help 2>/dev/null | awk '/^[A-Za-z]+:$/ { section = $0; next }
    section == "Subcommands:" && /^  [a-z]/ { print $1 }'
}

_quelvane_cli() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}"
  local program="${COMP_WORDS[0]}" command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      -*) ;;
      *) command="${COMP_WORDS[i]}"; break ;;
    esac
  done
  if [[ -z "$command" ]]; then
    if [[ "$cur" == -* ]]; then
      COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(_quelvane_cli_commands "$program")" -- "$cur"))
    fi
    return
  fi

  local names type values all=""
  while read -r names type values; do
    all+=" ${names//,/ }"
    if [[ ",$names," == *",$prev,"* && "$type" != "-" ]]; then
      if [[ "$values" != "-" ]]; then
        COMPREPLY=($(compgen -W "${values//,/ }" -- "$cur"))
      elif [[ "$type" == DIR ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
      elif [[ "$type" =~ ^(OUTPUT|INPUT|FILE|PATH)$ || "$type" =~ ^[A-Z]+\.[a-z]+$ ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))  # a file, such as OUTPUT or OUT.png
      else
        COMPREPLY=()  # a number, a name, a colour, a region
      fi
      return
    fi
  done < <(_quelvane_cli_options "$program" "$command")

  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$all" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))  # the pictures and files the command works on
  fi
}
complete -o filenames -F _quelvane_cli quelvane-cli

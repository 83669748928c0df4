#!/usr/bin/env bash
# The bash completion of typwacht (completion/typwacht.bash), driven as bash
# drives it: COMP_WORDS and COMP_CWORD set, the function that `complete`
# names for typwacht called, COMPREPLY compared. Runs in a folder of its own
# with folders and files whose names need care. Given the program as well,
# it checks that the completion offers exactly the options its --help names.
set -u
source "${1:?the completion file}" || exit 1
program=${2:-}
[[ -z $program || $program == /* ]] || program=$PWD/$program
registered=$(complete -p typwacht 2>/dev/null)
[[ $registered == *"-F "* ]] || { echo "no completion function for typwacht: $registered" >&2; exit 1; }
function=${registered#*-F }
function=${function%% *}

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir Bilder "Bilder alt" .versteckt
: >Bild.jpg
: >-seltsam.jpg
: >"IMG 0001.JPG"

failures=0
# expect WANT WORD...: completes the last word of "typwacht WORD..." and
# compares the replies, sorted, with the lines of WANT.
expect() {
  local want=$1
  shift
  COMP_WORDS=(typwacht "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" typwacht "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$( ((${#COMPREPLY[@]} > 0)) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  want=$( [[ -n $want ]] && printf '%s\n' "$want" | LC_ALL=C sort)
  if [[ "$got" != "$want" ]]; then
    printf 'typwacht %s<TAB>:\n  want: %s\n  got:  %s\n' "$*" "${want//$'\n'/ | }" "${got//$'\n'/ | }" >&2
    failures=$((failures + 1))
  fi
}
nl=$'\n'
cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null)
[[ $cores =~ ^[1-9][0-9]*$ ]] || cores=8
numbers=$(seq 1 "$cores")
ones=$(seq 1 "$cores" | grep '^1')
everything="-seltsam.jpg${nl}.versteckt${nl}Bild.jpg${nl}Bilder${nl}Bilder alt${nl}IMG 0001.JPG"

# Options, long and short.
expect "--delete-empty${nl}--dry-run" --d
expect "--jobs${nl}--json" --j
expect "-h${nl}--help${nl}--hidden${nl}-j${nl}--jobs${nl}--json${nl}-n${nl}--dry-run${nl}-r${nl}--recursive${nl}-v${nl}--verbose${nl}--delete-empty${nl}--version${nl}--" -
# -j and --jobs take a number, also as --jobs=N and at the end of a bundle.
expect "$numbers" -j ""
expect "$ones" --jobs 1
expect "$numbers" --jobs = ""
expect "$ones" --jobs = 1
expect "$numbers" -nrj ""
expect "Bild.jpg${nl}Bilder${nl}Bilder alt" -jn Bi
# Operands: folders and files, a name with spaces as one reply, wherever
# they stand among the options.
expect "Bild.jpg${nl}Bilder${nl}Bilder alt" Bi
expect "IMG 0001.JPG" -n IMG
expect "${everything/-seltsam/./-seltsam}" -r ""
expect "$work/Bilder${nl}$work/Bilder alt" --hidden Bilder/ "$work/Bilde"
expect ".versteckt" --hidden .v
# After -- every word is an operand, one that begins with a dash too.
expect "$everything" -- ""
expect "-seltsam.jpg" -- -s
expect "" -n -- -x
expect "" -n -- --js

# The options the help text names, and only those (and "--").
if [[ -n $program ]]; then
  helped=$("$program" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]//' | LC_ALL=C sort -u)
  if [[ -z $helped ]]; then
    echo "$program --help names no option" >&2
    failures=$((failures + 1))
  else
    expect "$helped${nl}--" -
  fi
fi

if ((failures > 0)); then
  echo "$failures completion cases failed" >&2
  exit 1
fi
echo "$1: all completion cases pass"

# bash completion for typwacht                             -*- shell-script -*-
#
# Completes the options of the extended check and its operands (folders and
# files; an operand file is checked whatever its extension). After -j,
# --jobs or --jobs= it offers the numbers from 1 to the number of cores. It needs
# nothing of the bash-completion package, so it also works when sourced on
# its own (`source typwacht.bash`).

_typwacht() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # bash splits "--jobs=4" at the "=": the word after it is the number.
  local before=
  ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD - 2]}
  if [[ $cur == = && $prev == --jobs ]]; then
    prev=--jobs
    cur=
  elif [[ $prev == = && $before == --jobs ]]; then
    prev=--jobs
  fi

  # After "--" every word is an operand.
  local i operands_only=
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      operands_only=1
      break
    fi
  done

  if [[ -z $operands_only ]]; then
    # -j takes the next word also at the end of a bundle (-nrj 4).
    case $prev in
      -j | --jobs | -[!-]*j)
        local cores n numbers=
        cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null) || cores=
        [[ $cores =~ ^[1-9][0-9]*$ ]] || cores=8
        for ((n = 1; n <= cores; n++)); do numbers+="$n "; done
        COMPREPLY=($(compgen -W "$numbers" -- "$cur"))
        return 0
        ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '-n --dry-run -r --recursive -v --verbose --json
        --hidden --delete-empty -j --jobs -h --help --version --' -- "$cur"))
      return 0
    fi
  fi

  # Folders and files; "filenames" quotes what needs quoting and puts a
  # slash after a folder.
  # A name that begins with a dash is offered as ./-name before "--", where
  # it would be taken for options.
  compopt -o filenames 2>/dev/null
  local IFS=$'\n' name
  for name in $(compgen -f -- "$cur"); do
    [[ -z $operands_only && $name == -* ]] && name=./$name
    COMPREPLY+=("$name")
  done
  return 0
}
complete -F _typwacht typwacht

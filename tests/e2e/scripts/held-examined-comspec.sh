#!/bin/sh
# A command interpreter for tests: before a REN it notes in $TW_LOG each
# descriptor by which the program that started it holds the file the REN
# names first, with that descriptor's open flags (octal, from fdinfo); then
# it hands every command to the real typwacht-cmd ($TW_CMD).
case "$2" in
  ren\ *)
    old=${2#ren }
    old=${old%% *}
    target=$(readlink -f "$old")
    for fd in /proc/$PPID/fd/*; do
      if [ "$(readlink "$fd")" = "$target" ]; then
        flags=$(sed -n 's/^flags:[[:space:]]*//p' "/proc/$PPID/fdinfo/${fd##*/}")
        printf '%s %s\n' "$old" "$flags" >> "$TW_LOG"
      fi
    done
    ;;
esac
exec "$TW_CMD" "$@"

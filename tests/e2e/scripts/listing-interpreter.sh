#!/bin/sh
# A stand-in interpreter for tests: logs every call's arguments (one line
# each, arguments separated by |) to $TW_LOG, writes an empty partial listing
# for each DIR, and for the join copies $TW_LISTING to typwacht.qua. REN does
# nothing.
[ -n "$TW_LOG" ] && printf '%s|%s|%s\n' "$#" "$1" "$2" >> "$TW_LOG"
case "$2" in
  dir\ *) : > "${2##*>}" ;;
  copy\ *) cp "$TW_LISTING" typwacht.qua ;;
esac
exit 0

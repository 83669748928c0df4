#!/bin/sh
# A command interpreter for tests: the real typwacht-cmd ($TW_CMD) runs each
# command; right after the join, the picture $TW_VANISH is deleted, so that
# the listing names a file that is no longer there.
"$TW_CMD" "$@"
case "$2" in
  copy\ *) rm -f -- "$TW_VANISH" ;;
esac
exit 0

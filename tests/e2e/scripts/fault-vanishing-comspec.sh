#!/bin/sh
# A command interpreter for tests: the real typwacht-cmd ($TW_CMD) runs each
# command; right after the first command that begins with $TW_VANISH_ON
# (the join when unset), the picture $TW_VANISH is deleted, so that the
# listing names a file that is no longer there.
"$TW_CMD" "$@"
case "$2" in
  "${TW_VANISH_ON:-copy }"*) rm -f -- "$TW_VANISH" ;;
esac
exit 0

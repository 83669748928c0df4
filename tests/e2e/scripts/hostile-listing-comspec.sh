#!/bin/sh
# A command interpreter for tests whose listing is shaped by the test: every
# command goes to the real typwacht-cmd ($TW_CMD); after the join the
# combined listing is replaced by the bytes of $TW_LISTING.
"$TW_CMD" "$@"
case "$2" in
  copy\ *) cp -- "$TW_LISTING" typwacht.qua ;;
esac
exit 0

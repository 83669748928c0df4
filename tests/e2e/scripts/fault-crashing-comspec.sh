#!/bin/sh
# A command interpreter for tests that dies by the signal $TW_SIGNAL (SEGV,
# KILL, ...) instead of carrying out a REN; every other command goes to the
# real typwacht-cmd ($TW_CMD).
case "$2" in
  ren\ *) kill -s "$TW_SIGNAL" $$ ;;
esac
exec "$TW_CMD" "$@"

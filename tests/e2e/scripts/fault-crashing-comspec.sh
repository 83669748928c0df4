#!/bin/sh
# A command interpreter for tests that dies by the signal $TW_SIGNAL (SEGV,
# KILL, INT, ...) instead of carrying out the command that begins with the
# word $TW_ON (ren, the default, dir or copy); every other command goes to
# the real typwacht-cmd ($TW_CMD).
case "$2" in
  "${TW_ON:-ren} "*) kill -s "$TW_SIGNAL" $$ ;;
esac
exec "$TW_CMD" "$@"

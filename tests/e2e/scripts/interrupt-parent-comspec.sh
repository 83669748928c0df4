#!/bin/sh
# A command interpreter for interruption tests: before it carries out a
# command with the real typwacht-cmd ($TW_CMD), it sends SIGINT to the
# program that started it, as Ctrl-C meant for the command would reach it,
# and notes the command in $TW_KILL_LOG when the signal was sent.
kill -INT "$PPID" && printf '%s\n' "$2" >> "$TW_KILL_LOG"
exec "$TW_CMD" "$@"

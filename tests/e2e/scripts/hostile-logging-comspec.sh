#!/bin/sh
# A command interpreter for tests that logs each call and then becomes the
# real typwacht-cmd ($TW_CMD). The log ($TW_LOG) gets, per call, a line with
# the number of arguments and one line per argument. Only shell built-ins are
# used, so the wrapper itself starts no other program.
printf '%s\n' "$#" "$@" >> "$TW_LOG"
exec "$TW_CMD" "$@"

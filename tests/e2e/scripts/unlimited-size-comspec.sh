#!/bin/sh
# A command interpreter for tests that lifts the file-size limit the run was
# started under (its soft part) and hands the command to the real
# typwacht-cmd ($TW_CMD): only the program's own output meets the limit.
ulimit -S -f unlimited || exit 9
exec "$TW_CMD" "$@"

#!/bin/sh
# A stand-in interpreter for tests: appends one record per call to
# $TW_ARGS_LOG: the path it was started by and each argument, every one ended
# by a NUL byte, the record by a line end. It does nothing else.
printf '%s\0' "$0" "$@" >> "$TW_ARGS_LOG"
printf '\n' >> "$TW_ARGS_LOG"

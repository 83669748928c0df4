#!/bin/sh
# check-documented-options.sh PROGRAM PAGE...: every option that
# `PROGRAM --help` names is described in every manual page given (written
# there as groff writes a dash, \-), so that help and pages do not drift
# apart.
program=$1
shift
options=$("$program" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]//' | sort -u)
if [ -z "$options" ]; then
  echo "$program --help names no option" >&2
  exit 1
fi
status=0
for page in "$@"; do
  for option in $options; do
    escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    if ! grep -q -- "$escaped" "$page"; then
      echo "$page: $option is not described" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "every option of the help is in $*"
exit $status

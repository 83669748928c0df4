#!/bin/sh
# Renders each manual page given with groff (all warnings on) and with man,
# and fails when either says anything on standard error or fails. Exit 77
# (skipped) when groff is not installed.
if ! command -v groff >/dev/null 2>&1; then
  echo "groff not installed: manual pages not checked" >&2
  exit 77
fi
status=0
for page in "$@"; do
  warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null) || status=1
  if [ -n "$warnings" ]; then
    printf '%s: groff:\n%s\n' "$page" "$warnings" >&2
    status=1
  fi
  if command -v man >/dev/null 2>&1; then
    warnings=$(MANPAGER=cat PAGER=cat MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null) || status=1
    if [ -n "$warnings" ]; then
      printf '%s: man:\n%s\n' "$page" "$warnings" >&2
      status=1
    fi
  fi
  [ $status -eq 0 ] && echo "$page: no warnings"
done
exit $status

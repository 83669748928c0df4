#!/bin/sh
# A stand-in interpreter for interruption tests: each DIR writes an empty
# partial listing; the join writes a long listing of one picture name that
# has no file behind it, so the loop over it takes a while (every probe
# creates and deletes a file). The listing is written aside and moved into
# place whole, so that typwacht.qua appears only once the join is done.
# The number of lines comes from $TW_LINES (default 200000). With
# $TW_PICTURE every line names that picture instead (8.3 name, extension
# GIF), which stays where it is: the loop then only looks at it.
case "$2" in
  dir\ *) : > "${2##*>}" ;;
  copy\ *)
    if [ -n "$TW_PICTURE" ]; then
      line=$(printf '%-8s GIF        13  22.12.26  11:37 %s.gif\r' "$(echo "$TW_PICTURE" | tr a-z A-Z)" "$TW_PICTURE")
    else
      line=$(printf 'NOFILE~1 JPG         0  22.12.26  11:37 nofile.jpg\r')
    fi
    yes "$line" | head -n "${TW_LINES:-200000}" > typwacht.tmp && mv typwacht.tmp typwacht.qua ;;
esac
exit 0

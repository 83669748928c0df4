#!/bin/sh
# The catalogues hold every text of the code, translated: the template made
# afresh from the code (po/extract.sh) has the msgids of po/typwacht.pot,
# and each catalogue po/LL.po translates every one of them (none missing,
# none untranslated, none fuzzy) and holds no other, and msgfmt finds no
# fault in it. So a text added to the code without its translation fails
# here; po/update.sh brings the catalogues up to date for the translator.
# Exit 77 (skipped) without the gettext tools (Debian: gettext).
for tool in xgettext msgcmp msgfmt; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "$tool not installed: the catalogues are not checked" >&2
    exit 77
  fi
done
cd "$(dirname "$0")/.." || exit 1
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
po/extract.sh >"$fresh" || exit 1
status=0
if ! msgcmp --use-untranslated po/typwacht.pot "$fresh" || ! msgcmp --use-untranslated "$fresh" po/typwacht.pot; then
  echo "po/typwacht.pot does not hold the texts of the code: run po/update.sh" >&2
  status=1
fi
for po in po/*.po; do
  if ! msgcmp "$po" "$fresh"; then
    echo "$po lacks the translation of a text of the code (above): run po/update.sh and translate it" >&2
    status=1
  fi
  if ! msgcmp --use-untranslated --use-fuzzy "$fresh" "$po"; then
    echo "$po holds a text the code no longer has (above): run po/update.sh" >&2
    status=1
  fi
  msgfmt --check --output-file=/dev/null "$po" || status=1
done
[ $status -eq 0 ] && echo "every text of the code is translated in" po/*.po
exit $status

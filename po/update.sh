#!/bin/sh
# Brings the catalogues up to date with the code, as gettext keeps them:
# the template po/typwacht.pot is made afresh from the code (po/extract.sh),
# and msgmerge merges it into each catalogue, where a new text then stands
# untranslated and a changed one fuzzy until a translator has looked at
# it. Run it after changing a text of the extended check; the test of the
# catalogues (tests/check-catalogues.sh) fails until each text of the code
# has its translation. Needs the gettext tools (Debian: gettext).
set -eu
cd "$(dirname "$0")/.."
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
po/extract.sh >"$fresh"
# The template is rewritten only when a text changed, not for its date.
if ! [ -f po/typwacht.pot ] ||
  ! diff -q -I '^"POT-Creation-Date:' po/typwacht.pot "$fresh" >/dev/null; then
  cp "$fresh" po/typwacht.pot
fi
for po in po/*.po; do
  msgmerge --quiet --update --backup=none "$po" po/typwacht.pot
done

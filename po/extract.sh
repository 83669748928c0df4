#!/bin/sh
# Writes the template of the catalogues to standard output: every text the
# code marks for translation, tr("...") where it is shown and
# trLater("...") in the tables, as xgettext finds them in src/. The texts
# of the code are English; each catalogue (po/LL.po) holds their
# translation into one language.
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(typwacht VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
  xgettext --files-from=- --output=- --language=C++ --from-code=UTF-8 \
    --keyword --keyword=tr --keyword=trLater --add-comments=TRANSLATORS: \
    --add-location=file --package-name=typwacht --package-version="$version" \
    --copyright-holder='the typwacht developers' --msgid-bugs-address=typwacht@example.org

#!/usr/bin/env bash
# The extended check of the Windows build under Wine says and does what the
# POSIX build does over the same phone-like folder:
#   tests/wine/check-same-run.sh POSIX_TYPWACHT WINDOWS_TYPWACHT_EXE
# A dry run, a run with -r --delete-empty and a --json run of each build in
# German, and a dry run and a run in English, go over a copy of their own of
# the folder: Exif and HEIF photos named right, a HEIC exported as .JPG, a
# PNG behind .JPG with its sidecars, names with spaces and umlauts, an empty
# picture and a read-only empty one, macOS's ._ file, a subfolder, a PDF, a
# ZIP and an HTML page behind picture names, and a name taken in another
# letter case. The reports must be the same bytes
# once the Windows ones are read with '/' between names and LF line ends
# (its JSON Lines end in LF anyway), the exit statuses the same, and the
# folders left the same. Exit 77 (skipped) when the POSIX build is not there.
set -euo pipefail
posix=$(realpath -m "$1")
windows=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$posix" ] || { echo "no POSIX build at $posix" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/typwacht-check-same-run-XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

exif() { printf '\xff\xd8\xff\xe1\x00\x22Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08'; head -c 100 /dev/zero; printf '\xff\xd9'; }
heic() { printf '\x00\x00\x00\x18ftypheic\x00\x00\x00\x00mif1heic\x00\x00\x00\x00'; head -c 64 /dev/zero; }
png() { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89'; }
gif() { printf 'GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;'; }
webp() { printf 'RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00'; head -c 24 /dev/zero; }

fill() {
  mkdir -p "$1/Alben/Sommer 2024"
  (
    cd "$1"
    exif >IMG_0001.JPG
    heic >IMG_0002.HEIC
    heic >IMG_0003.JPG
    png >IMG_0004.JPG
    printf '<x:xmpmeta xmlns:x="adobe:ns:meta/"/>' >IMG_0004.JPG.xmp
    printf '{"title": "Bildschirmfoto"}' >IMG_0004.JPG.json
    : >IMG_0005.JPG
    gif >"Urlaub am Meer.jpg"
    webp >"Grüße aus Köln.jpg"
    printf '\x00\x05\x16\x07' >._IMG_0001.JPG
    printf 'Einkaufsliste' >notiz.txt
    printf '%%PDF-1.7\n%%\xe2\xe3\xcf\xd3\n' >rechnung.jpg
    printf 'PK\x03\x04\x14\x00\x00\x00\x08\x00' >fotos.jpg
    printf '<!DOCTYPE html>\n<html></html>\n' >seite.jpeg
    png >bild.jpg
    png >BILD.png
    : >"fest leer.jpg"
    chmod a-w "fest leer.jpg"
    exif >"Alben/Strand.png"
    gif >"Alben/Sommer 2024/Straße.jpg"
    exif >"Alben/Sommer 2024/Fähre.jpeg"
  )
}

# The folder afterwards: every entry below it with its size, its owner's
# write bit and its content's checksum.
folderState() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r f; do
    if [ -d "$f" ]; then
      printf '%s/\n' "$f"
    else
      printf '%s %s %s %s\n' "$f" "$(stat -c %s "$f")" "$(stat -c %A "$f" | cut -c3)" "$(md5sum <"$f" | cut -d' ' -f1)"
    fi
  done)
}

# A Windows report read as POSIX writes it: '/' between names, LF line ends.
# (No name here holds a backslash, and none needs quoting.)
asPosix() { sed -e 's/\r$//' -e 's/\\\\/\//g' -e 's/\\/\//g' "$1"; }

status=0
compare() {
  local what=$1
  shift
  rm -rf "$work/posix" "$work/windows"
  fill "$work/posix"
  fill "$work/windows"
  local posixStatus=0 windowsStatus=0
  (cd "$work/posix" && env -u COMSPEC "$posix" "$@" >"$work/posix.out" 2>"$work/posix.err") || posixStatus=$?
  (cd "$work/windows" && "$here/run" "$windows" "$@" >"$work/windows.out" 2>"$work/windows.err") || windowsStatus=$?
  if ! cmp -s "$work/posix.out" <(asPosix "$work/windows.out"); then
    echo "$what: the reports differ:" >&2
    diff "$work/posix.out" <(asPosix "$work/windows.out") >&2 || true
    status=1
  fi
  if ! cmp -s "$work/posix.err" <(asPosix "$work/windows.err"); then
    echo "$what: the complaints differ:" >&2
    diff "$work/posix.err" <(asPosix "$work/windows.err") >&2 || true
    status=1
  fi
  if [ "$posixStatus" != "$windowsStatus" ]; then
    echo "$what: exit status $posixStatus on POSIX, $windowsStatus on Windows" >&2
    status=1
  fi
  if ! diff <(folderState "$work/posix") <(folderState "$work/windows") >&2; then
    echo "$what: the runs left different folders" >&2
    status=1
  fi
  echo "$what: exit $posixStatus, $(wc -l <"$work/posix.out") lines"
}

# Both builds speak from the same catalogues: German first, then English.
unset LC_ALL LC_MESSAGES
export LANG=C.UTF-8 LANGUAGE=de
compare "dry run" -n -r -v --delete-empty .
grep -q 'IMG_0003.JPG: HEIF, würde umbenannt in ./IMG_0003.HEIC' "$work/posix.out" ||
  { echo "the dry run said nothing of IMG_0003.JPG" >&2; status=1; }
[ -e "$work/posix/IMG_0003.JPG" ] || { echo "the dry run renamed" >&2; status=1; }
compare "run" -r --delete-empty .
# Nothing trivially equal: the run renamed, deleted and left.
[ -e "$work/posix/IMG_0004.PNG.xmp" ] && [ -e "$work/posix/Alben/Sommer 2024/Straße.gif" ] &&
  [ ! -e "$work/posix/IMG_0005.JPG" ] && [ -e "$work/posix/fest leer.jpg" ] && [ -e "$work/posix/bild.jpg" ] ||
  { echo "the run did not rename, delete and leave what it should" >&2; status=1; }
compare "JSON Lines" --json -r Alben .
export LANGUAGE=en
compare "dry run in English" -n -r -v --delete-empty .
grep -q 'IMG_0003.JPG: HEIF, would be renamed to ./IMG_0003.HEIC' "$work/posix.out" ||
  { echo "the dry run in English said nothing of IMG_0003.JPG" >&2; status=1; }
compare "run in English" -r --delete-empty . missing.jpg
grep -q '^Checked: ' "$work/posix.out" && grep -q 'missing.jpg.*: not found' "$work/posix.err" ||
  { echo "the run in English did not speak English" >&2; status=1; }
exit $status

#!/usr/bin/env bash
# A whole run of the Windows build under Wine prints the same bytes as the
# POSIX build, banner version line aside, and leaves the same folder:
#   tests/wine/same-run.sh POSIX_TYPWACHT WINDOWS_TYPWACHT_EXE
# Both run over the same folder of pictures: GIF, JFIF, Exif and PNG behind
# .jpg, .gif and .jpeg, long names with spaces, an empty picture and a
# read-only one. The Windows run keeps Wine's COMSPEC (cmd.exe), so it also
# shows that the bundled interpreter stands in for it. Exit 77 (skipped)
# when the POSIX build is not there.
set -euo pipefail
posix=$(realpath -m "$1")
windows=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$posix" ] || { echo "no POSIX build at $posix" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/typwacht-same-run-XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

gif() { printf 'GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;'; }
jfif() { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00C\x00'; head -c 64 /dev/zero; printf '\xff\xd9'; }
exif() { printf '\xff\xd8\xff\xe1\x00\x16Exif\x00\x00II*\x00\x08\x00\x00\x00\x00\x00\x00\x00\xff\xd9'; }
png() { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x00IEND\xaeB`\x82'; }

fill() {
  mkdir "$1"
  (
    cd "$1"
    gif >urlaub.jpg
    jfif >Strand.gif
    jfif >Hafen.jpeg
    gif >logo.gif
    exif >kamera.jpg
    exif >DSC00002.JPG
    png >grafik.gif
    png >bild.jpeg
    png >screen.jpg
    gif >"beach day.jpg"
    jfif >"Ferien am Meer.gif"
    jfif >"Oma und Opa.jpeg"
    gif >"sehr langer Name mit Leerzeichen.jpeg"
    printf 'Einkaufsliste' >notiz.jpg
    : >leer.jpg
    : >"auch leer.gif"
    jfif >fest.gif
    chmod a-w fest.gif
  )
}

# The folder afterwards: every name with its size, its owner's write bit
# ("w", or "-" when read-only) and its content's checksum.
folderState() {
  (cd "$1" && for f in *; do printf '%s %s %s %s\n' "$f" "$(stat -c %s "$f")" \
    "$(stat -c %A "$f" | cut -c3)" \
    "$(md5sum <"$f" | cut -d' ' -f1)"; done)
}

fill "$work/posix"
fill "$work/windows"
(cd "$work/posix" && env -u COMSPEC "$posix" >"$work/posix.out")
(cd "$work/windows" && "$here/run" "$windows" >"$work/windows.out")

status=0
if ! cmp -s <(sed 2d "$work/posix.out") <(sed 2d "$work/windows.out"); then
  echo "the runs printed different bytes:" >&2
  diff <(sed 2d "$work/posix.out" | od -c) <(sed 2d "$work/windows.out" | od -c) >&2 || true
  status=1
fi
if [ "$(sed -n 2p "$work/windows.out")" != $'Version 1.0.0 fuer Windows\r' ]; then
  echo "the Windows banner has no Windows version line: $(sed -n 2p "$work/windows.out" | od -c)" >&2
  status=1
fi
if ! diff <(folderState "$work/posix") <(folderState "$work/windows") >&2; then
  echo "the runs left different folders" >&2
  status=1
fi
# Nothing trivially equal: the run renamed, deleted and reported.
grep -q 'Dateityp falsch ausgezeichnet' "$work/posix.out" || { echo "nothing was reported" >&2; status=1; }
[ ! -e "$work/posix/leer.jpg" ] && [ -e "$work/posix/urlaub.gif" ] || { echo "nothing was renamed or deleted" >&2; status=1; }
[ $status = 0 ] && echo "same output and same folder: $(wc -l <"$work/posix.out") lines, $(ls "$work/posix" | wc -l) files"
exit $status

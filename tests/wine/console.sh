#!/usr/bin/env bash
# The Windows build at a real console under Wine: script(1) gives it a
# pseudo-terminal, of which Wine makes a console, so the output goes
# through WriteConsoleW and the key wait reads console input.
#   tests/wine/console.sh WINDOWS_TYPWACHT_EXE
# A run that stops shows its report and the key prompt (umlaut included),
# waits for one key, and ends after it. (Ctrl-C at the prompt cannot be
# shown this way: the terminal turns it into a signal before Wine's console
# sees a key.) Exit 77 (skipped) without script(1).
set -euo pipefail
windows=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v script >/dev/null || { echo "no script(1) to give the program a terminal" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/typwacht-console-XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT

# One run that stops at the console, ended by the key $1 ($2 names it).
stopAndPress() {
  local key=$1 what=$2
  rm -rf "$work/folder" "$work/keys" "$work/out"
  mkdir "$work/folder"
  printf 'GIF89a\x01\x00\x01\x00' >"$work/folder/a.jpg"
  : >"$work/folder/b.jpg"
  chmod a-w "$work/folder/b.jpg"  # an empty picture that cannot be deleted stops the run
  mkfifo "$work/keys"

  # The console as text: the terminal's control sequences and CRs taken out.
  shown() { sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$work/out" | tr -d '\r'; }
  fail() {
    echo "$1" >&2
    shown >&2
    exit 1
  }

  (cd "$work/folder" && LC_ALL=C.UTF-8 exec script -qfec "$(printf '%q ' "$here/run" "$windows")" /dev/null \
    <"$work/keys" >"$work/out") &
  pid=$!
  exec 3>"$work/keys"  # the keys typed at the terminal

  for _ in $(seq 600); do
    shown | grep -q 'Beliebige Taste zum Fortsetzen drücken' && break
    kill -0 "$pid" 2>/dev/null || fail "ended before the key prompt"
    sleep 0.1
  done
  shown | grep -q 'Beliebige Taste zum Fortsetzen drücken' || fail "no key prompt within a minute"
  shown | grep -q '^Pfad-/Datei-Zugriffsfehler in Zeile Keine Zeilennummer' || fail "no failure report"
  shown | grep -q '^a.jpg  *GIF   Dateityp falsch ausgezeichnet!$' || fail "no report line"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "ended without waiting for a key ($what)"

  printf '%s' "$key" >&3
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still waiting after the key ($what)"
  wait "$pid" || fail "ended with status $? after $what"
  pid=
  [ -e "$work/folder/a.gif" ] && [ -e "$work/folder/b.jpg" ] || fail "the folder is not as the run left it"
  exec 3>&-
}

stopAndPress x "a letter"
stopAndPress $'\x1b[A' "an arrow key"
echo "report, key prompt and one key (a letter, an arrow key) at a console"

#!/bin/sh
# After `apt-get install ./build-pkg/lieferantenregister_*.deb`: the installed
# program, started from a fresh folder, reads a PNG with German text by OCR
# into its search index, and says nothing on the console meanwhile.
#   test_installed_package.sh [IMAGE.png WORD]
# (default: the light screenshot from docs/, which shows "Lieferanten")
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
image="${1:-$here/../docs/screenshot-light.png}"
word="${2:-lieferanten}"
program=/usr/bin/lieferantenregister
tmp="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$program" ] || fail "$program is not installed"
command -v sqlite3 >/dev/null || fail "sqlite3 is needed to look into the index"

start() {
  QT_QPA_PLATFORM=offscreen HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" "$program" >>"$tmp/console" 2>&1 &
  pid=$!
}
stop() {
  kill "$pid"
  { wait "$pid" || true; } 2>/dev/null
  pid=""
}
# Waits up to a minute for an SQL query on the index to print $2.
wait_for_index() {
  i=0
  until [ "$(sqlite3 data/suchindex.db "$1" 2>/dev/null || true)" = "$2" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$tmp/console")"
    i=$((i + 1))
    [ "$i" -le 600 ] || fail "no '$2' from '$1' after 60 s"
    sleep 0.1
  done
}

mkdir -p "$tmp/home" "$tmp/folder"
mkdir -m 700 "$tmp/runtime"
cd "$tmp/folder"
# The first start makes the register with its sample supplier and the index.
start
wait_for_index "SELECT count(*) FROM documents" 0
stop

# A document as an upload stores it, in the register's own folder.
mkdir -p data/suppliers/scan
cp "$image" data/suppliers/scan/lieferschein.png
sqlite3 data/app.db "INSERT INTO files (supplier_id, typ, filename, path, label)
                     SELECT min(id), 'allgemein', 'lieferschein.png', 'data/suppliers/scan/lieferschein.png', 'Scan'
                     FROM suppliers"
start
wait_for_index "SELECT count(*) FROM documents" 1
stop

skipped="$(sqlite3 data/suchindex.db "SELECT skipped FROM documents")"
[ -z "$skipped" ] || fail "the image was skipped: $skipped"
found="$(sqlite3 data/suchindex.db "SELECT count(*) FROM texts WHERE folded LIKE '%$word%'")"
[ "$found" = 1 ] || fail "'$word' not in the text read: $(sqlite3 data/suchindex.db "SELECT content FROM texts" | head -c 400)"
# The offscreen plugin's own remark, which a desktop's xcb plugin does not make.
grep -v '^This plugin does not support propagateSizeHints()$' "$tmp/console" >"$tmp/own" || true
[ ! -s "$tmp/own" ] || fail "console output: $(cat "$tmp/own")"
echo "the installed program found '$word' in $(basename "$image") by OCR"

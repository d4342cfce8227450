#!/bin/sh
# Installs a built tree into a scratch prefix, checks that the desktop entry,
# its icon and its launcher fit together, and starts the program the way the
# desktop menu does: it must create its data in ~/Lieferantenregister.
#   test_installed_program.sh BUILD_DIR BINDIR LIBDIR DATADIR
set -eu
build="$1" bindir="$2" libdir="$3" datadir="$4"
tmp="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$tmp/prefix"
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null

app="$prefix/$libdir/lieferantenregister/lieferantenregister"
[ -x "$app" ] || fail "program not installed at $app"
[ -f "$(dirname "$app")/assets/logo.ico" ] || fail "assets not beside the program"
[ -x "$(dirname "$app")/lieferantenregister-pdftext" ] || fail "PDF helper not beside the program"
[ -L "$prefix/$bindir/lieferantenregister" ] || fail "no link on the PATH"
[ "$(readlink -f "$prefix/$bindir/lieferantenregister")" = "$(readlink -f "$app")" ] \
  || fail "link does not lead to the program"
found="$(find "$prefix" -name 'test_*' -o -name lr_screenshot)"
[ -z "$found" ] || fail "tools or tests installed: $found"

desktop="$prefix/$datadir/applications/lieferantenregister.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$desktop" || fail "desktop entry is not valid"
else
  echo "desktop-file-validate not found: desktop entry not validated"
fi
icon="$(sed -n 's/^Icon=//p' "$desktop")"
for size in 16 32 48 64 128 256; do
  [ -f "$prefix/$datadir/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no ${size}px icon named $icon"
done
metainfo="$(ls "$prefix/$datadir"/metainfo/*.metainfo.xml)"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" \
  || fail "the AppStream metadata does not name the desktop entry $(basename "$desktop")"
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null || fail "AppStream metadata is not valid"
fi
for page in lieferantenregister lieferantenregister-desktop; do
  [ -f "$prefix/$datadir/man/man1/$page.1.gz" ] || fail "no manual page for $page"
done
exec_cmd="$(sed -n 's/^Exec=//p' "$desktop" | cut -d' ' -f1)"
[ -x "$prefix/$bindir/$exec_cmd" ] || fail "desktop entry starts $exec_cmd, which is not installed"

mkdir -p "$tmp/home"
cd "$tmp"
HOME="$tmp/home" "$prefix/$bindir/$exec_cmd" &
pid=$!
i=0
while [ ! -s "$tmp/home/Lieferantenregister/data/app.db" ]; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before it created its data"
  i=$((i + 1))
  [ "$i" -le 600 ] || fail "no data/app.db in ~/Lieferantenregister after 60 s"
  sleep 0.1
done
[ ! -e "$tmp/data" ] || fail "data created in the launcher's working directory"
echo "installed program started and created its data in ~/Lieferantenregister"

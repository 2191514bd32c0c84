#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop and a
# packager see: every file in its place and nothing else, icons of the size
# their folder says, a desktop entry and metainfo that the freedesktop and
# AppStream validators accept, and installed programs that run. With a
# display, the installed vendrix is started and its window's class and icon
# are compared with the desktop entry.
# usage: check-install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
id=org.vendrix.Vendrix

prefix=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# Exactly the expected files (those of both packages).
diff -u <(cut -d' ' -f2 "$here/expected-files.txt" | LC_ALL=C sort) \
        <(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort) \
  || fail "installed files differ from expected-files.txt"

for size in 16 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  file -b "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not a ${size}px PNG"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "scalable icon is no SVG"

desktop="$prefix/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" \
  || fail "appstreamcli rejects the metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "$prefix/share/metainfo/$id.metainfo.xml" || fail "metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" \
  || fail "metainfo has no release $version"
# No placeholder address: an address there must be one a validator can reach.
! grep -q "example\.\(org\|com\|net\)" "$prefix/share/metainfo/$id.metainfo.xml" \
  || fail "metainfo carries a placeholder address"

entry() { sed -n "s/^$1=//p" "$desktop"; }
[ -x "$prefix/bin/$(entry Exec | cut -d' ' -f1)" ] || fail "Exec is not an installed program"
[ "$(entry Icon)" = "$id" ] || fail "Icon is not $id"
"$here/check-copyright.py" "$prefix/share/doc/vendrix/copyright" "$here/../.." \
  || fail "the copyright file"

# Manual pages from the programs' own --help: in UTF-8, and naming no settings
# file in the builder's home.
man1=$prefix/share/man/man1
zcat "$man1/vendrix.1.gz" | grep -q '^\.TH VENDRIX "1" .* "Vendrix '"$version"'"' || fail "vendrix.1 title line"
zcat "$man1/vendrix.1.gz" | grep -qF '速览客' || fail "vendrix.1 lost --help's Chinese name"
! zcat "$man1/vendrix.1.gz" | grep -qF "$HOME/" || fail "vendrix.1 names the builder's home"
zcat "$man1/vendrix-sandbox.1.gz" | grep -q -- '-port' || fail "vendrix-sandbox.1 has no --port"
for page in "$man1"/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# The installed programs run, with nothing from the build tree.
[ "$("$prefix/bin/vendrix" --version)" = "Vendrix $version" ] || fail "vendrix --version"
"$prefix/bin/vendrix-sandbox" --version | grep -qx "vendrix-sandbox $version" \
  || fail "vendrix-sandbox --version"

if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v xprop >/dev/null; then
  XDG_CONFIG_HOME="$prefix/config" XDG_DATA_HOME="$prefix/data" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$prefix/no-bus" "$prefix/bin/vendrix" >/dev/null 2>"$prefix/stderr" &
  pid=$!
  # Read the window's properties once they hold still: a window that is
  # replaced right after it appears takes its properties with it.
  class= icon=
  for _ in $(seq 1 60); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) || true
    if [ -n "$window" ] && props=$(xprop -id "$window" WM_CLASS _NET_WM_ICON 2>/dev/null); then
      class=$(sed -n 's/^WM_CLASS.*= "[^"]*", "\([^"]*\)"/\1/p' <<<"$props")
      icon=$(grep -c 'Icon (48 x 48)' <<<"$props" || true)
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  [ -n "$class" ] || fail "the installed vendrix showed no window: $(cat "$prefix/stderr")"
  [ "$class" = "$(entry StartupWMClass)" ] \
    || fail "window class '$class' is not StartupWMClass '$(entry StartupWMClass)'"
  [ "$icon" = 1 ] || fail "window has no 48px icon"
  # The browser engine starts once the window is shown; it renders without
  # OpenGL and has nothing to say about it.
  sleep 2
  ! grep -qiE 'OpenGL|graphics backend' "$prefix/stderr" || fail "the start warned: $(cat "$prefix/stderr")"
  echo "window $window: class $class, icon set"
fi
echo "install layout OK"

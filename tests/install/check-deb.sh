#!/usr/bin/env bash
# Builds the Debian package with cpack and checks its control fields and its
# contents (the same files as a plain install, under /usr).
# usage: check-deb.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/vendrix_"$version"_*.deb) || fail "no vendrix_${version}_*.deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vendrix ] || fail "Package"
[ "$(field Version)" = "$version" ] || fail "Version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
[ -n "$(field Maintainer)" ] || fail "Maintainer"
depends=$(field Depends)
# Our own, then what dpkg-shlibdeps found for the two programs.
for need in xdg-utils fonts-noto-cjk qt6-qpa-plugins libqt6webenginecore6-bin \
            libqt6webenginewidgets6 libqt6widgets6 libjpeg62-turbo; do
  grep -q "\b$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done

diff -u <(sed 's|^|usr/|' "$here/expected-files.txt") \
        <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | LC_ALL=C sort) \
  || fail "package contents differ from expected-files.txt"
# Stripped: no debugging sections in the programs.
dpkg-deb -x "$deb" "$out/root"
for program in vendrix vendrix-sandbox; do
  file -b "$out/root/usr/bin/$program" | grep -q 'ELF .* stripped' || fail "$program"
  file -b "$out/root/usr/bin/$program" | grep -q 'not stripped' && fail "$program is not stripped"
done
echo "$(basename "$deb"): $depends"

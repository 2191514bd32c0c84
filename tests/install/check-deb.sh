#!/usr/bin/env bash
# Builds the two Debian packages with cpack and checks them as a packager
# would: control fields and dependencies (the client no longer pulls in the
# sandbox's libraries), contents against expected-files.txt, hardened and
# stripped programs, the changelog, and lintian with no error and no warning
# (its pedantic and info tags are printed, not failed on). Then the packages
# are unpacked into a scratch root and the programs run from there.
# usage: check-deb.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
arch=$(dpkg --print-architecture)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
client=$out/vendrix_${version}_$arch.deb
sandbox=$out/vendrix-sandbox_${version}_$arch.deb
[ -f "$client" ] && [ -f "$sandbox" ] || fail "no $(basename "$client") and $(basename "$sandbox"): $(ls "$out")"

field() { dpkg-deb -f "$1" "$2"; }
# has FIELD-TEXT PATTERN: one of the comma-separated relations, without its
# version, is PATTERN (an extended regular expression).
has() { tr ',' '\n' <<<"$1" | sed 's/^ *//; s/ *$//; s/ *([^)]*)//g' | grep -Eqx "$2"; }

for deb in "$client" "$sandbox"; do
  name=$(basename "$deb" | cut -d_ -f1)
  [ "$(field "$deb" Package)" = "$name" ] || fail "$deb: Package"
  [ "$(field "$deb" Version)" = "$version" ] || fail "$name: Version $(field "$deb" Version)"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$name: Architecture"
  [ -n "$(field "$deb" Maintainer)" ] || fail "$name: Maintainer"
done

client_depends=$(field "$client" Depends)
sandbox_depends=$(field "$sandbox" Depends)
for need in xdg-utils qt6-qpa-plugins qt6-translations-l10n 'fonts-noto-cjk \| fonts-wqy-microhei' \
            libqt6webenginecore6-bin libqt6webenginewidgets6 libqt6widgets6 libc6 \
            libqt6sql6-sqlite libqt6sql6 libqt6dbus6; do
  has "$client_depends" "$need" || fail "vendrix Depends lacks '$need': $client_depends"
done
for need in libqt6core6 libjpeg62-turbo libc6; do
  has "$sandbox_depends" "$need" || fail "vendrix-sandbox Depends lacks '$need': $sandbox_depends"
done
# The server's libraries stay with the server, the window's with the window.
for other in 'libcpp-httplib[0-9.]+' libjpeg62-turbo vendrix-sandbox; do
  ! has "$client_depends" "$other" || fail "vendrix Depends has the sandbox's $other"
done
for other in libqt6widgets6 libqt6webenginewidgets6 libqt6webenginecore6 libqt6sql6-sqlite vendrix; do
  ! has "$sandbox_depends" "$other" || fail "vendrix-sandbox Depends has the client's $other"
done
[ "$(field "$client" Recommends)" = vendrix-sandbox ] || fail "vendrix Recommends: $(field "$client" Recommends)"

for deb in "$client" "$sandbox"; do
  name=$(basename "$deb" | cut -d_ -f1)
  diff -u <(awk -v p="$name" '$1 == p {print "usr/" $2}' "$here/expected-files.txt") \
          <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | LC_ALL=C sort) \
    || fail "$name contents differ from expected-files.txt"
  dpkg-deb -x "$deb" "$out/root"
done

# The changelog's latest entry is this version, and both packages carry it.
[ "$(dpkg-parsechangelog -l "$source_dir/resources/package/changelog" -S Version)" = "$version" ] \
  || fail "resources/package/changelog's latest entry is not $version"
for name in vendrix vendrix-sandbox; do
  zcat "$out/root/usr/share/doc/$name/changelog.gz" | cmp -s - "$source_dir/resources/package/changelog" \
    || fail "$name's changelog.gz is not resources/package/changelog"
done

# Stripped and hardened as dpkg-buildflags asks: PIE, full RELRO (relro and
# bindnow), the stack protector and fortified functions in use.
for program in vendrix vendrix-sandbox; do
  binary=$out/root/usr/bin/$program
  description=$(file -b "$binary")
  grep -q 'ELF .*pie executable.*, stripped' <<<"$description" || fail "$program: $description"
  readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program has no RELRO segment"
  readelf -dW "$binary" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || fail "$program is not bound now"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -Eq '__[a-z0-9_]+_chk@' <<<"$symbols" || fail "$program uses no fortified function"
done

# lintian: every tag shown, only errors and warnings fail.
lintian_out=$out/lintian.txt
status=0
lintian --pedantic --display-info --tag-display-limit 0 --fail-on error,warning \
  "$client" "$sandbox" >"$lintian_out" 2>&1 || status=$?
echo "lintian (exit $status):"
sed 's/^/  /' "$lintian_out"
[ "$status" = 0 ] || fail "lintian reports errors or warnings"
! grep -q '^[EW]: ' "$lintian_out" || fail "lintian reports errors or warnings"

# The unpacked programs run on their own.
[ "$("$out/root/usr/bin/vendrix" --version)" = "Vendrix $version" ] || fail "unpacked vendrix --version"
"$out/root/usr/bin/vendrix" --help | grep -q -- '--version' || fail "unpacked vendrix --help"
"$out/root/usr/bin/vendrix-sandbox" --version | grep -qx "vendrix-sandbox $version" \
  || fail "unpacked vendrix-sandbox --version"

# And the window as a user who installed both meets it.
"$here/check-installed-client.sh" "$out/root"

echo "vendrix: Depends: $client_depends"
echo "vendrix: Recommends: $(field "$client" Recommends)"
echo "vendrix-sandbox: Depends: $sandbox_depends"

#!/usr/bin/env bash
# Builds the Debian package with scripts/package and checks it as a file: its name, its control
# fields (the build settings passed through, Depends covering every library the binary links,
# Recommends for what it loads at run time), exactly the files it should hold, lintian, and that
# apt can resolve its dependencies on this machine.
# The environment comes from CTest (tests/package/CMakeLists.txt).
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

home="http://127.0.0.1:$TIVORA_E2E_PORT/"
site="http://maker.tivora-test.example"
email="viewer@tivora-test.example"
rm -rf "$TIVORA_PACKAGE_OUT"
deb=$("$TIVORA_SOURCE_DIR/scripts/package" -B "$TIVORA_PACKAGE_BUILD" -o "$TIVORA_PACKAGE_OUT" \
  -DHomePageUrl="$home" -DMakerSiteUrl="$site" -DMakerEmail="$email" | tail -n 1)
echo "package: $deb"

arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tivora_${TIVORA_VERSION}_${arch}.deb" ] || fail "file name $(basename "$deb")"
[ "$(find "$TIVORA_PACKAGE_OUT" -name '*.deb' | wc -l)" -eq 1 ] || fail "more than one package in $TIVORA_PACKAGE_OUT"

# --- Control fields. ---
field() { dpkg-deb -f "$deb" "$1"; }
dpkg-deb -I "$deb"
for check in "Package=tivora" "Version=$TIVORA_VERSION" "Architecture=$arch" "Section=video" \
  "Priority=optional" "Homepage=$site" "Maintainer=Tivora Soft <$email>"; do
  [ "$(field "${check%%=*}")" = "${check#*=}" ] || fail "${check%%=*} is '$(field "${check%%=*}")', not '${check#*=}'"
done
[ -n "$(field Description | sed -n 2p)" ] || fail "no long description"

# Depends as dpkg-shlibdeps computes it: every library the binary needs comes from a package it
# names, with a lowest version where the library's symbols give one.
depends=$(field Depends)
names() { tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' | sort -u; }
work=$(mktemp -d /tmp/tivora-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin/tivora"
[ -x "$bin" ] || fail "no executable /usr/bin/tivora"
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in libwebkit2gtk-4.1.so.0 libgtkmm-3.0.so.1 libX11.so.6 libc.so.6; do
  grep -qx "$lib" <<<"$needed" || fail "the binary does not link $lib"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for lib in $needed; do
  owner=$(dpkg -S "*/$multiarch/$lib" 2>/dev/null | grep -v '^diversion' | head -n 1 | cut -d: -f1)
  [ -n "$owner" ] || fail "no installed package holds $lib"
  names <<<"$depends" | grep -qx "$owner" || fail "Depends lacks $owner (for $lib): $depends"
done
grep -Eq 'libc6 \(>= [0-9]' <<<"$depends" || fail "Depends has no versions from the symbols: $depends"

# Recommends: what the web view loads rather than links.
recommends=$(field Recommends)
for p in gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav fonts-wqy-microhei \
  bubblewrap xdg-dbus-proxy; do
  names <<<"$recommends" | grep -qx "$p" || fail "Recommends lacks $p: $recommends"
done

# --- Contents: the program, the extension its web processes load and its desktop identity at
# their standard places, Debian's documents, and nothing else (no tests, demo portal or benchmark). ---
expected="./usr/bin/tivora
./usr/lib/tivora/web-extensions/libtivora_web_extension.so
./usr/share/applications/org.tivora.Viewer.desktop
./usr/share/doc/tivora/changelog.gz
./usr/share/doc/tivora/copyright
./usr/share/icons/hicolor/48x48/apps/org.tivora.Viewer.png
./usr/share/icons/hicolor/scalable/apps/org.tivora.Viewer.svg
./usr/share/man/man1/tivora.1.gz
./usr/share/metainfo/org.tivora.Viewer.metainfo.xml"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$actual" = "$expected" ] || fail "contents differ: $(diff <(echo "$expected") <(echo "$actual") || true)"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print "not owned by root: " $0 } END { exit bad }' >&2 ||
  fail "files not owned by root"
# A Release build, stripped, against the home page it was given.
readelf -S "$bin" | grep -q '\.debug_' && fail "the binary carries debugging information"
grep -qaF "$home" "$bin" || fail "the binary does not open $home"
grep -qaF "$site" "$bin" || fail "the binary does not name $site"
desktop-file-validate "$work/root/usr/share/applications/org.tivora.Viewer.desktop"
zcat "$work/root/usr/share/doc/tivora/changelog.gz" | head -n 1 | grep -qF "tivora ($TIVORA_VERSION)" ||
  fail "the change log's latest entry is not $TIVORA_VERSION"

# --- lintian: no errors. Warnings and notes are shown, not fatal; no tag is overridden. ---
lint=0
lintian --info --display-info --fail-on error "$deb" >"$work/lintian" 2>&1 || lint=$?
grep -v 'running with root privileges' "$work/lintian" || true
[ $lint -eq 0 ] || fail "lintian reports errors (exit status $lint)"

# --- apt resolves every dependency from this machine's sources. ---
sim=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1) || fail "apt-get cannot install it: $sim"
grep -q '^Inst tivora ' <<<"$sim" || fail "apt-get would not install tivora: $sim"
if grep -Eq 'unmet|Broken|^E:' <<<"$sim"; then fail "apt-get: $sim"; fi
echo PASS

#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks that the program and its desktop identity
# land where desktops look for them.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d /tmp/tivora-install.XXXXXX)
trap 'rm -rf "$dest"' EXIT

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null

status=0
expect() {
  if [ ! -s "$dest/usr/$1" ]; then
    echo "missing: /usr/$1" >&2
    status=1
  fi
}
expect bin/tivora
expect share/applications/org.tivora.Viewer.desktop
expect share/metainfo/org.tivora.Viewer.metainfo.xml
expect share/icons/hicolor/48x48/apps/org.tivora.Viewer.png
expect share/icons/hicolor/scalable/apps/org.tivora.Viewer.svg
# The web process extension, where the installed program looks for it.
folder=$(sed -n 's/.*WebExtensionsFolder = "\(.*\)";/\1/p' "$build/generated/config.h")
expect "bin/$folder/libtivora_web_extension.so"
[ $status -eq 0 ] || exit 1

[ -x "$dest/usr/bin/tivora" ] || { echo "not executable: /usr/bin/tivora" >&2; exit 1; }
# The icon is a 48 x 48 picture with an alpha channel (PNG colour type 6: 8-bit RGBA).
read -r width height colour < <(python3 - "$dest/usr/share/icons/hicolor/48x48/apps/org.tivora.Viewer.png" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(33)
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
print(width, height, f"{depth}/{colour}")
PY
)
[ "$width x $height $colour" = "48 x 48 8/6" ] || { echo "icon is $width x $height, depth/colour $colour" >&2; exit 1; }
# The installed entry still validates, and names the installed icon and binary.
desktop-file-validate "$dest/usr/share/applications/org.tivora.Viewer.desktop"
grep -qx 'Icon=org.tivora.Viewer' "$dest/usr/share/applications/org.tivora.Viewer.desktop"
grep -qx 'Exec=tivora' "$dest/usr/share/applications/org.tivora.Viewer.desktop"
echo "installed: $(cd "$dest" && find . -type f | sort | tr '\n' ' ')"

#!/usr/bin/env bash
# On a throw-away machine (CI, as root): installs the package that package.build made, with apt,
# starts the installed program on this display against the demo portal on loopback (the home page
# it was built with), sees its window, ends it and purges the package again, with whatever apt
# brought along for it, also when a step fails. Anywhere else the machine is left alone.
# The environment comes from CTest (tests/package/CMakeLists.txt).
set -euo pipefail
if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the package is installed only on a throw-away machine (CI=true, as root)"
  exit 77
fi
installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' tivora 2>/dev/null) || return 1
  [ -n "$status" ] && [ "$status" != not-installed ]
}
if installed; then
  echo "SKIP: tivora is already on this machine; it is left as it is"
  exit 77
fi
mapfile -t debs < <(find "$TIVORA_PACKAGE_OUT" -maxdepth 1 -name 'tivora_*.deb')
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one package in $TIVORA_PACKAGE_OUT" >&2; exit 1; }
deb=${debs[0]}

export TIVORA_BIN=/usr/bin/tivora
source "$TIVORA_SOURCE_DIR/tests/e2e/lib.sh"

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
# Packages apt would add for it are not on the machine now, so they go again with it.
extras=()
mapfile -t extras < <(apt-get install --simulate --no-install-recommends "$deb" 2>/dev/null |
  awk '$1 == "Inst" && $2 != "tivora" { print $2 }')
remove_package() {
  if installed; then "${apt[@]}" purge tivora "${extras[@]}" >/dev/null || true; fi
}
trap 'cleanup; remove_package' EXIT

"${apt[@]}" install --no-install-recommends "$deb" >"$E2E_TMP/apt.log" 2>&1 || fail "apt-get install: $(cat "$E2E_TMP/apt.log")"
installed || fail "tivora is not installed after apt-get install"
[ -x /usr/bin/tivora ] || fail "no /usr/bin/tivora"
dpkg -L tivora | grep -qx /usr/share/applications/org.tivora.Viewer.desktop || fail "no desktop entry installed"

start_portal
start_viewer
main=$(wait_window "$VIEWER_PID" "$MAIN_TITLE" 30) || fail "the installed program showed no main window: $(cat "$E2E_TMP/viewer.log")"
wait_for 20 grep -qx "GET /" "$REQUEST_LOG" || fail "the installed program did not request the loopback home page"
# Its web process runs with the installed extension loaded.
extension_loaded() { grep -qs /usr/lib/tivora/web-extensions/libtivora_web_extension.so /proc/[0-9]*/maps; }
wait_for 20 extension_loaded || fail "no web process loaded /usr/lib/tivora/web-extensions/libtivora_web_extension.so"
# Desktops match the entry's StartupWMClass against the window's class.
xprop -id "$main" WM_CLASS | grep -q '"tivora"' || fail "window class $(xprop -id "$main" WM_CLASS)"
kill -TERM "$VIEWER_PID"
wait_exit "$VIEWER_PID" 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status after SIGTERM: $EXIT_STATUS"

"${apt[@]}" purge tivora "${extras[@]}" >"$E2E_TMP/apt.log" 2>&1 || fail "apt-get purge: $(cat "$E2E_TMP/apt.log")"
installed && fail "tivora is still installed after the purge"
for f in /usr/bin/tivora /usr/share/applications/org.tivora.Viewer.desktop /usr/share/doc/tivora; do
  [ ! -e "$f" ] || fail "$f is left after the purge"
done
echo PASS

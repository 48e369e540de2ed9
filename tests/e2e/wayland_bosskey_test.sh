#!/usr/bin/env bash
# The boss key in a Wayland session, through the real desktop portal: a headless weston, Debian's
# xdg-desktop-portal on a bus of the test's own, and a GlobalShortcuts backend of the test's own
# (fake_shortcuts_backend.py). The viewer binds its shortcut; each activation from the backend
# takes the main window off the screen or brings it back; a signal that only claims to come from
# the portal does nothing; with no portal, no backend or a declined binding it runs as usual.
# What is on the screen is read from weston's scene graph (weston-debug).
source "$(dirname "$0")/lib.sh"

if ! command -v weston >/dev/null || ! command -v weston-debug >/dev/null; then
  echo "SKIP: weston is not installed (scripts/install-deps installs it)"
  exit 77
fi
PORTAL=/usr/libexec/xdg-desktop-portal
# The backend needs the distribution's Python, where python3-gi is installed.
PY=/usr/bin/python3
[ -x "$PORTAL" ] || fail "$PORTAL is missing: run scripts/install-deps"
"$PY" -c 'from gi.repository import Gio' 2>/dev/null || fail "$PY has no GObject introspection: run scripts/install-deps"

BACKEND_NAME=org.freedesktop.impl.portal.desktop.tivoratest
BACKEND_LOG="$E2E_TMP/backend.log"
SOCKET=tivora-e2e

# Wayland wants a private runtime folder.
export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The portal runs only when the test starts it.
start_private_bus

# No screen locking while the test runs: an idle weston would hide every window.
weston --backend=headless-backend.so --socket="$SOCKET" --no-config --debug --idle-time=0 \
  >"$E2E_TMP/weston.log" 2>&1 &
WESTON_PID=$!
E2E_PIDS+=("$WESTON_PID")
wait_for 20 test -S "$XDG_RUNTIME_DIR/$SOCKET" || fail "weston did not start: $(cat "$E2E_TMP/weston.log")"

scene_graph() { WAYLAND_DISPLAY="$SOCKET" timeout 10 weston-debug scene-graph 2>/dev/null; }

# on_screen PID: whether weston shows that process's main window.
on_screen() {
  scene_graph | grep -F "top-level window '$MAIN_TITLE'" | grep -qF "PID $1,"
}
off_screen() { ! on_screen "$1"; }

PORTAL_PID=""
# start_desktop_portal DIR: (re)starts the portal with the backends described in DIR.
start_desktop_portal() {
  stop_desktop_portal
  XDG_DESKTOP_PORTAL_DIR="$1" XDG_CURRENT_DESKTOP=tivoratest "$PORTAL" --replace >>"$E2E_TMP/portal.log" 2>&1 &
  PORTAL_PID=$!
  E2E_PIDS+=("$PORTAL_PID")
  wait_for 20 gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Peer.Ping || fail "the portal did not start: $(cat "$E2E_TMP/portal.log")"
}
stop_desktop_portal() {
  if [ -n "$PORTAL_PID" ]; then
    stop_process "$PORTAL_PID"
    PORTAL_PID=""
  fi
}

BACKEND_PID=""
# start_backend MODE: the fake backend, accepting or declining bindings.
start_backend() {
  stop_backend
  : >"$BACKEND_LOG"
  "$PY" "$TIVORA_SOURCE_DIR/tests/e2e/fake_shortcuts_backend.py" --name "$BACKEND_NAME" --mode "$1" \
    --log "$BACKEND_LOG" 2>>"$E2E_TMP/backend.err" &
  BACKEND_PID=$!
  E2E_PIDS+=("$BACKEND_PID")
  wait_for 10 grep -q '"ready"' "$BACKEND_LOG" || fail "the fake backend did not start: $(cat "$E2E_TMP/backend.err")"
}
stop_backend() {
  if [ -n "$BACKEND_PID" ]; then
    stop_process "$BACKEND_PID"
    BACKEND_PID=""
  fi
}

# press: the backend reports the user's press of the bound shortcut; prints how many sessions had it.
press() {
  gdbus call --session --dest "$BACKEND_NAME" --object-path /org/tivora/test/FakeShortcuts \
    --method org.tivora.test.FakeShortcuts.Activate boss-key | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}

# backend_saw PYTHON-CONDITION: whether a line of the backend's log (as `e`) meets the condition.
backend_saw() {
  "$PY" - "$BACKEND_LOG" "$1" <<'PYTHON'
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
sys.exit(0 if any(eval(sys.argv[2], {}, {"e": e}) for e in entries) else 1)
PYTHON
}

# start_wayland_viewer: the program on weston alone (no X display to fall back to); sets VIEWER_PID.
VIEWER_RUNS=0
start_wayland_viewer() {
  VIEWER_RUNS=$((VIEWER_RUNS + 1))
  REQUESTS_BEFORE=$(wc -l <"$REQUEST_LOG")
  # A cache of its own each time, so that every start really requests the home page.
  env -u DISPLAY WAYLAND_DISPLAY="$SOCKET" GDK_BACKEND=wayland XDG_CACHE_HOME="$E2E_TMP/cache$VIEWER_RUNS" \
    XDG_DATA_HOME="$E2E_TMP/data$VIEWER_RUNS" "$TIVORA_BIN" >"$E2E_TMP/viewer.log" 2>&1 &
  VIEWER_PID=$!
  E2E_PIDS+=("$VIEWER_PID")
}

home_page_requested() { tail -n +$((REQUESTS_BEFORE + 1)) "$REQUEST_LOG" | grep -qx "GET /"; }

# runs_normally: the main window is on the screen, the home page was requested, and it stays up.
runs_normally() {
  wait_for 30 on_screen "$VIEWER_PID" || fail "$1: the main window did not appear: $(scene_graph)"
  wait_for 20 home_page_requested || fail "$1: the home page was not requested"
  sleep 1
  kill -0 "$VIEWER_PID" || fail "$1: the viewer ended: $(tail -n 20 "$E2E_TMP/viewer.log")"
  on_screen "$VIEWER_PID" || fail "$1: the main window went away"
}

end_viewer() {
  kill -TERM "$VIEWER_PID"
  wait_exit "$VIEWER_PID" 20
  [ "$EXIT_STATUS" = 0 ] || fail "$1: the viewer did not end cleanly: $EXIT_STATUS"
  # GDK's complaints about weston's missing seat are expected; GLib's and GIO's are not.
  if grep -E "(GLib|GLib-GIO|GLib-GObject|glibmm|giomm)-(CRITICAL|WARNING)" "$E2E_TMP/viewer.log"; then
    fail "$1: the viewer reported an error"
  fi
}

start_portal

# --- No portal on the bus at all. ---
start_wayland_viewer
runs_normally "without a portal"
end_viewer "without a portal"

# --- A portal with no GlobalShortcuts backend. ---
mkdir "$E2E_TMP/no-backends"
start_desktop_portal "$E2E_TMP/no-backends"
start_wayland_viewer
runs_normally "without a shortcuts backend"
end_viewer "without a shortcuts backend"

# The backend is found through a .portal file in a folder of the test's own.
mkdir "$E2E_TMP/backends"
cat >"$E2E_TMP/backends/tivoratest.portal" <<PORTALFILE
[portal]
DBusName=$BACKEND_NAME
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=tivoratest
PORTALFILE

# --- The user declines the binding: the viewer leaves the session and runs on without a key. ---
start_backend decline
start_desktop_portal "$E2E_TMP/backends"
start_wayland_viewer
wait_for 30 backend_saw 'e["call"] == "BindShortcuts"' || fail "the viewer did not ask for its shortcut"
wait_for 20 backend_saw 'e["call"] == "Close"' || fail "the viewer kept the session of a declined shortcut"
runs_normally "with the shortcut declined"
end_viewer "with the shortcut declined"

# --- The binding is granted. ---
start_backend accept
start_desktop_portal "$E2E_TMP/backends"
start_wayland_viewer
wait_for 30 backend_saw 'e["call"] == "BindShortcuts"' || fail "the viewer did not ask for its shortcut"
backend_saw 'e["call"] == "BindShortcuts" and e["shortcuts"] == [{"id": "boss-key", "description": "老板键", "preferred_trigger": "CTRL+F1"}]' ||
  fail "the viewer asked for another shortcut: $(cat "$BACKEND_LOG")"
runs_normally "with the shortcut bound"

# A signal sent straight to the viewer by another client, claiming to be the portal's, is ignored.
session=$("$PY" -c 'import json, sys; print([json.loads(l) for l in open(sys.argv[1]) if "BindShortcuts" in l][-1]["session"])' "$BACKEND_LOG")
viewer_bus_name=":$(basename "$(dirname "$session")" | tr _ .)"
gdbus emit --session --dest "$viewer_bus_name" --object-path /org/freedesktop/portal/desktop \
  --signal org.freedesktop.portal.GlobalShortcuts.Activated "objectpath '$session'" "'boss-key'" "uint64 1" "@a{sv} {}" ||
  fail "could not send the impostor's signal"
sleep 1
on_screen "$VIEWER_PID" || fail "a signal that did not come from the portal hid the window"

[ "$(press)" = 1 ] || fail "the backend did not hold the viewer's shortcut: $(cat "$BACKEND_LOG")"
wait_for 10 off_screen "$VIEWER_PID" || fail "an activation did not take the window off the screen"
kill -0 "$VIEWER_PID" || fail "hiding ended the program"
[ "$(press)" = 1 ] || fail "the second press did not reach the viewer's session"
wait_for 10 on_screen "$VIEWER_PID" || fail "the second activation did not bring the window back"
[ "$(press)" = 1 ] || fail "the third press did not reach the viewer's session"
wait_for 10 off_screen "$VIEWER_PID" || fail "the third activation did not hide the window again"
end_viewer "with the shortcut bound"
wait_for 10 backend_saw 'e["call"] == "Close"' || fail "the session stayed open after the viewer ended"

stop_backend
stop_desktop_portal
echo PASS

#!/usr/bin/env bash
# The screen kept awake on Wayland through the compositor's idle-inhibit protocol. Debian 12's
# weston (10) does not offer it; sway does, and runs headless: the client's own protocol log
# (WAYLAND_DEBUG=client) shows the viewer make an inhibitor on its window's surface while a film
# plays with sound, and destroy it a few seconds after the film's end, or at the program's end while
# the film still plays. Under weston, without the protocol, the viewer plays on quietly.
source "$(dirname "$0")/lib.sh"

if ! command -v sway >/dev/null || ! command -v weston >/dev/null; then
  echo "SKIP: sway or weston is not installed (scripts/install-deps installs them)"
  exit 77
fi

start_sway

WESTON_SOCKET=tivora-e2e-idle
weston --backend=headless-backend.so --socket="$WESTON_SOCKET" --no-config --idle-time=0 >"$E2E_TMP/weston.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 test -S "$XDG_RUNTIME_DIR/$WESTON_SOCKET" || fail "weston did not start: $(cat "$E2E_TMP/weston.log")"

# A film page for each case: once through, and on and on.
mkdir "$E2E_TMP/site"
ln -s "$TIVORA_PORTAL_ROOT/media" "$E2E_TMP/site/media"
for page in index loop; do
  cat >"$E2E_TMP/site/$page.html" <<HTML
<!DOCTYPE html><meta charset="utf-8"><title>film</title>
<video autoplay $([ "$page" = loop ] && echo loop) src="media/film1.mp4"></video>
HTML
done
TIVORA_PORTAL_ROOT="$E2E_TMP/site" start_portal

# The web processes write to the same log, and libwayland writes a request's name and each of its
# arguments apart, so other lines may come between them: only a request's name is looked for.
# Only the viewer itself makes and destroys inhibitors.
created() { grep -aoE 'zwp_idle_inhibit_manager_v1@[0-9]+\.create_inhibitor\(' "$E2E_TMP/viewer.log" | wc -l; }
destroyed_count() { grep -aoE 'zwp_idle_inhibitor_v1@[0-9]+\.destroy\(' "$E2E_TMP/viewer.log" | wc -l; }
made() { [ "$(created)" -ge 1 ]; }
destroyed() { [ "$(destroyed_count)" -ge 1 ]; }

# start_wayland_viewer SOCKET RUN: the program on that compositor alone, its protocol log on.
start_wayland_viewer() {
  REQUESTS_BEFORE=$(wc -l <"$REQUEST_LOG")
  env -u DISPLAY WAYLAND_DISPLAY="$1" GDK_BACKEND=wayland WAYLAND_DEBUG=client \
    XDG_CACHE_HOME="$E2E_TMP/cache$2" XDG_DATA_HOME="$E2E_TMP/data$2" "$TIVORA_BIN" >"$E2E_TMP/viewer.log" 2>&1 &
  VIEWER_PID=$!
  E2E_PIDS+=("$VIEWER_PID")
}

# --- The film plays once through: held while it plays, let go after its end. ---
start_wayland_viewer "$SWAY_SOCKET" 1
wait_for 60 made || fail "no inhibitor while the film plays: $(grep -c . "$E2E_TMP/viewer.log") lines of log"
[ "$(created)" = 1 ] || fail "more than one inhibitor: $(created)"
# The clip lasts 6 seconds; the hold ends a few seconds after it.
wait_for 30 destroyed || fail "the inhibitor outlived the film"
kill -TERM "$VIEWER_PID"
wait_exit "$VIEWER_PID" 20
[ "$EXIT_STATUS" = 0 ] || fail "the viewer did not end cleanly: $EXIT_STATUS"

# --- The program's end while the film plays on. ---
cp "$E2E_TMP/site/loop.html" "$E2E_TMP/site/index.html"
start_wayland_viewer "$SWAY_SOCKET" 2
wait_for 60 made || fail "no inhibitor while the looping film plays"
sleep 1
destroyed && fail "let go while the film still plays"
kill -TERM "$VIEWER_PID"
wait_exit "$VIEWER_PID" 20
[ "$EXIT_STATUS" = 0 ] || fail "the viewer did not end cleanly at the end: $EXIT_STATUS"
destroyed || fail "the inhibitor was not destroyed at the end: $(grep -aE "zwp_idle_inhibit" "$E2E_TMP/viewer.log" | tail -n 4)"

# --- A compositor without the protocol: the film plays, nothing is asked of it, nothing is said. ---
start_wayland_viewer "$WESTON_SOCKET" 3
wait_for 60 bash -c "tail -n +$((REQUESTS_BEFORE + 1)) '$REQUEST_LOG' | grep -qx 'GET /media/film1.mp4'" ||
  fail "the film was not asked for under weston"
sleep 3
kill -0 "$VIEWER_PID" || fail "the viewer ended under weston: $(grep -v '^\[' "$E2E_TMP/viewer.log" | tail -n 5)"
made && fail "an inhibitor under a compositor that offers none"
kill -TERM "$VIEWER_PID"
wait_exit "$VIEWER_PID" 20
[ "$EXIT_STATUS" = 0 ] || fail "the viewer did not end cleanly under weston: $EXIT_STATUS"
if grep -E "(GLib|GLib-GIO|GLib-GObject|glibmm|giomm)-(CRITICAL|WARNING)" "$E2E_TMP/viewer.log"; then
  fail "the viewer reported an error under weston"
fi
echo PASS

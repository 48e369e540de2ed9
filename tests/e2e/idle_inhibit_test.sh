#!/usr/bin/env bash
# The screen kept awake while a film plays with sound: stand-ins for org.freedesktop.ScreenSaver
# and the GNOME session manager on a bus of the test's own (fake_inhibit_services.py) see the
# viewer hold an inhibition while the film plays in the shown window (the session manager with
# the idle flag and the window's X id), and let it go on a pause, on the boss key and at the end;
# services restarted mid-film are asked again, and never sent the cookies of the run before.
source "$(dirname "$0")/lib.sh"

PY=/usr/bin/python3
"$PY" -c 'from gi.repository import Gio' 2>/dev/null || fail "$PY has no GObject introspection: run scripts/install-deps"
LOG="$E2E_TMP/inhibitors.log"

start_private_bus

# start_services FIRST-COOKIE: the stand-ins, logging to a fresh $LOG of their own.
start_services() {
  LOG="$E2E_TMP/inhibitors-$1.log"
  : >"$LOG"
  "$PY" "$TIVORA_SOURCE_DIR/tests/e2e/fake_inhibit_services.py" --log "$LOG" --first-cookie "$1" \
    2>"$E2E_TMP/services.err" &
  SERVICES_PID=$!
  E2E_PIDS+=($SERVICES_PID)
  wait_for 10 grep -q '"ready"' "$LOG" || fail "the stand-in services did not start: $(cat "$E2E_TMP/services.err")"
}
start_services 100

# count PYTHON-CONDITION: how many lines of the services' log (as `e`) meet the condition.
count() {
  "$PY" - "$LOG" "$1" <<'PYTHON'
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
print(sum(1 for e in entries if eval(sys.argv[2], {}, {"e": e})))
PYTHON
}
# held: how many inhibitions the services hold now; released: how many the viewer let go itself
# (a client leaving the bus is no release).
held() {
  echo $(($(count 'e["call"] == "Inhibit"') - $(count 'e["call"] in ("UnInhibit", "vanished") and e.get("known", True)')))
}
released() { count 'e["call"] == "UnInhibit" and e["known"]'; }
inhibits() { count 'e["call"] == "Inhibit"'; }
both_held() { [ "$(held)" = 2 ]; }
none_held() { [ "$(held)" = 0 ]; }

# The home page is a film that plays on with its sound; a click pauses it or plays it again.
mkdir "$E2E_TMP/site"
ln -s "$TIVORA_PORTAL_ROOT/media" "$E2E_TMP/site/media"
cat >"$E2E_TMP/site/index.html" <<'HTML'
<!DOCTYPE html><meta charset="utf-8"><title>film</title>
<style>html, body, video { margin: 0; width: 100%; height: 100%; }</style>
<video id="v" autoplay loop src="media/film1.mp4"></video>
<script>document.addEventListener("click", () => v.paused ? v.play() : v.pause());</script>
HTML
TIVORA_PORTAL_ROOT="$E2E_TMP/site" start_portal

start_viewer
main=$(wait_window "$VIEWER_PID" "$MAIN_TITLE") || fail "the main window did not appear"

# --- Held while the film plays with sound. ---
wait_for 60 both_held || fail "no inhibition while the film plays: $(cat "$LOG")"
[ "$(count 'e.get("service") == "screensaver" and e["call"] == "Inhibit" and e["args"][0] == "Tivora"')" = 1 ] ||
  fail "the screen saver was asked in another name: $(cat "$LOG")"
[ "$(count "e.get('service') == 'gnome' and e['call'] == 'Inhibit' and e['args'][0] == 'org.tivora.Viewer' and e['args'][1] == $((16#${main#0x})) and e['args'][3] == 8")" = 1 ] ||
  fail "the session manager was not asked for the idle flag on the main window ($main): $(cat "$LOG")"

click_page() {
  xdotool windowactivate --sync "$main"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
}

# --- A pause lets go within a few seconds; playing again holds again. ---
click_page
wait_for 15 none_held || fail "still held after a pause: $(cat "$LOG")"
before=$(inhibits)
click_page
wait_for 20 both_held || fail "not held again when the film played on: $(cat "$LOG")"
[ "$(inhibits)" = $((before + 2)) ] || fail "asked more than once per service: $(cat "$LOG")"

# --- The boss key lets go; showing the window again holds again. ---
xdotool key ctrl+F1
wait_for 10 none_held || fail "still held behind the boss key: $(cat "$LOG")"
xdotool key ctrl+F1
wait_for 20 both_held || fail "not held again when shown: $(cat "$LOG")"

# --- Services restarted mid-film hold again, and get only their own cookies. ---
kill -TERM "$SERVICES_PID"
wait "$SERVICES_PID" 2>/dev/null || true
start_services 500
wait_for 20 both_held || fail "not held again by the restarted services: $(cat "$LOG")"

# --- The end lets go with a release of its own, and does not wait. ---
kill -TERM "$VIEWER_PID"
wait_exit "$VIEWER_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "the viewer did not end cleanly: $EXIT_STATUS"
wait_for 10 none_held || fail "still held after the end: $(cat "$LOG")"
[ "$(released)" = 2 ] || fail "the end let go only by leaving the bus: $(cat "$LOG")"
[ "$(count 'e["call"] == "UnInhibit" and not e["known"]')" = 0 ] || fail "a cookie nobody gave: $(cat "$LOG")"
echo PASS

#!/usr/bin/env bash
# Watching on Wayland, on a headless sway (pixman) read with grim and driven with wtype and sway's
# own seat commands: the film is seen in the window, in the <video>'s own full screen and back; the
# first full screen of a fresh web process keeps the film's place, run after run; the small window
# is a layer surface in the output's corner, above another window, and gives the window back as it
# was. A film is seen when its pixels are not black and change.
source "$(dirname "$0")/lib.sh"

for tool in sway grim wtype; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done
# The covering window is GTK's, from the distribution's Python.
PY=/usr/bin/python3
"$PY" -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null || fail "$PY has no GTK introspection: run scripts/install-deps"
PICTURE="$TIVORA_SOURCE_DIR/tests/e2e/picture.py"

start_sway
read -r OUT_W OUT_H < <(sway_msg -t get_outputs -r | python3 -c 'import json, sys; r = json.load(sys.stdin)[0]["rect"]; print(r["width"], r["height"])')

# The page tells its clock, whether it is in full screen and where the film is in the view
# (x,y,width,height and the view's height), four times a second; f makes the <video> itself full
# screen. The film sits in a player's box, as on portals, which the small window takes.
mkdir "$E2E_TMP/site"
ln -s "$TIVORA_PORTAL_ROOT/media" "$E2E_TMP/site/media"
cat >"$E2E_TMP/site/index.html" <<'HTML'
<!DOCTYPE html><meta charset="utf-8"><title>film</title>
<style>body { margin: 0; background: #fff } #box { display: inline-block; margin: 20px } video { display: block; width: 480px; height: 270px }</style>
<div id="box"><video id="film" autoplay src="media/film1-long.mp4"></video></div>
<script>
const film = document.getElementById("film");
addEventListener("keydown", (event) => {
  if (event.key === "f") film.requestFullscreen();
});
setInterval(() => {
  const r = film.getBoundingClientRect();
  const box = [r.x, r.y, r.width, r.height, innerHeight].map(Math.round).join(",");
  fetch("/clock?t=" + film.currentTime.toFixed(2) + "&full=" + (document.fullscreenElement ? 1 : 0) + "&box=" + box);
}, 250);
</script>
HTML
TIVORA_PORTAL_ROOT="$E2E_TMP/site" start_portal

# start_wayland_viewer RUN [VARIABLE=VALUE...]
start_wayland_viewer() {
  REQUESTS_BEFORE=$(wc -l <"$REQUEST_LOG")
  env -u DISPLAY WAYLAND_DISPLAY="$SWAY_SOCKET" GDK_BACKEND=wayland XDG_CACHE_HOME="$E2E_TMP/cache$1" \
    XDG_DATA_HOME="$E2E_TMP/data$1" "${@:2}" "$TIVORA_BIN" >"$E2E_TMP/viewer$1.log" 2>&1 &
  VIEWER_PID=$!
  E2E_PIDS+=("$VIEWER_PID")
}
stop_viewer() {
  kill -TERM "$VIEWER_PID"
  wait_exit "$VIEWER_PID" 20
  [ "$EXIT_STATUS" = 0 ] || fail "$1: the viewer did not end cleanly: $EXIT_STATUS"
}
# The page's reports since the viewer started, as "TIME FULL X,Y,WIDTH,HEIGHT,VIEW_HEIGHT".
reports() {
  tail -n +$((REQUESTS_BEFORE + 1)) "$REQUEST_LOG" |
    sed -n 's|^GET /clock?t=\([0-9.]*\)&full=\([01]\)&box=\([0-9,-]*\)$|\1 \2 \3|p'
}
clock() { reports | tail -1 | cut -d' ' -f1; }
clock_past() { [ -n "$(clock)" ] && awk -v t="$(clock)" -v at="$1" 'BEGIN { exit !(t >= at) }'; }
in_full_screen() { reports | tail -1 | grep -q '^[0-9.]* 1 '; }
out_of_full_screen() { reports | tail -1 | grep -q '^[0-9.]* 0 '; }
film_requests() { tail -n +$((REQUESTS_BEFORE + 1)) "$REQUEST_LOG" | grep -c '^GET /media/film1-long.mp4'; }
# The clock went back by more than a moment somewhere since the viewer started.
clock_went_back() { reports | awk '{ if (NR > 1 && $1 < last - 0.5) { found = 1 } last = $1 } END { exit !found }'; }

# window_rect: "X Y WIDTH HEIGHT" of the viewer's window on the output, as sway has it.
window_rect() {
  sway_msg -t get_tree -r | VIEWER_PID="$VIEWER_PID" python3 -c '
import json, os, sys
def walk(node):
    if node.get("pid") == int(os.environ["VIEWER_PID"]) and node.get("visible"):
        r = node["rect"]
        print(r["x"], r["y"], r["width"], r["height"])
        sys.exit(0)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))
sys.exit(1)'
}

SHOT=0
# shown X Y WIDTH HEIGHT: "LIT CHANGED" percentages of that place, half a second apart.
shown() {
  SHOT=$((SHOT + 1))
  sway_grim -t ppm -g "$1,$2 $3x$4" "$E2E_TMP/a$SHOT.ppm"
  sleep 0.5
  sway_grim -t ppm -g "$1,$2 $3x$4" "$E2E_TMP/b$SHOT.ppm"
  python3 "$PICTURE" shown "$E2E_TMP/a$SHOT.ppm" "$E2E_TMP/b$SHOT.ppm"
}
# film_seen WHAT X Y WIDTH HEIGHT: the film is on the screen there, moving, within a while (the
# first composited frame of a web process can take seconds on a busy machine).
film_seen() {
  local what=$1 lit changed end=$((SECONDS + 20))
  shift
  while :; do
    read -r lit changed < <(shown "$@")
    [ "$lit" -ge 60 ] && [ "$changed" -ge 1 ] && return 0
    [ $SECONDS -lt $end ] || fail "$what: the film is not seen at $*: $lit % lit, $changed % changed"
  done
}
# The film's place on the output: the view fills the bottom of the window.
film_place() {
  local x y w h vh wx wy ww wh
  IFS=, read -r x y w h vh < <(reports | tail -1 | cut -d' ' -f3)
  read -r wx wy ww wh < <(window_rect)
  echo $((wx + x)) $((wy + wh - vh + y)) "$w" "$h"
}

# --- The film in the window, in the <video>'s own full screen, and back; then the first full screen
# of fresh web processes, one run after another: the film goes on where it was every time. ---
RUNS=${TIVORA_FULL_SCREEN_RUNS:-8}
for run in $(seq 1 "$RUNS"); do
  start_wayland_viewer "$run"
  wait_for 60 clock_past 3 || fail "run $run: the film did not play: $(tail -n 3 "$E2E_TMP/viewer$run.log")"
  if [ "$run" = 1 ]; then
    wait_for 10 window_rect || fail "sway shows no window of the viewer"
    film_seen "in the window" $(film_place)
  fi
  before=$(clock)
  sway_keys f
  wait_for 20 in_full_screen || fail "run $run: the film did not go full screen"
  wait_for 10 clock_past "$(awk -v t="$before" 'BEGIN { print t + 2.5 }')" ||
    fail "run $run: the clock stood still in full screen at $(clock), from $before"
  clock_went_back && fail "run $run: the first full screen took the film back: $(reports | cut -d' ' -f1,2 | tr '\n' ' ')"
  [ "$(film_requests)" = 1 ] || fail "run $run: the film was asked for again ($(film_requests) times)"
  if [ "$run" = 1 ]; then
    film_seen "in full screen" 0 0 "$OUT_W" "$OUT_H"
    sway_keys -k Escape
    wait_for 20 out_of_full_screen || fail "the film did not leave full screen"
    sleep 1
    film_seen "back in the window" $(film_place)
  fi
  stop_viewer "run $run"
done
echo "first full screens: $RUNS of $RUNS kept the film's place"

# --- The small window: a layer surface in the corner, above another window, hidden and shown by the
# boss key through the desktop portal, and back. ---
# The portal and a GlobalShortcuts backend of the test's own, on a bus of the test's own.
start_private_bus
BACKEND_NAME=org.freedesktop.impl.portal.desktop.tivoratest
BACKEND_LOG="$E2E_TMP/backend.log"
mkdir "$E2E_TMP/backends"
printf '[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=tivoratest\n' \
  "$BACKEND_NAME" >"$E2E_TMP/backends/tivoratest.portal"
"$PY" "$TIVORA_SOURCE_DIR/tests/e2e/fake_shortcuts_backend.py" --name "$BACKEND_NAME" --mode accept \
  --log "$BACKEND_LOG" 2>"$E2E_TMP/backend.err" &
E2E_PIDS+=($!)
wait_for 10 grep -q '"ready"' "$BACKEND_LOG" || fail "the fake backend did not start: $(cat "$E2E_TMP/backend.err")"
XDG_DESKTOP_PORTAL_DIR="$E2E_TMP/backends" XDG_CURRENT_DESKTOP=tivoratest /usr/libexec/xdg-desktop-portal --replace \
  >"$E2E_TMP/portal.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
  --method org.freedesktop.DBus.Peer.Ping || fail "the portal did not start: $(cat "$E2E_TMP/portal.log")"
boss_key() {
  gdbus call --session --dest "$BACKEND_NAME" --object-path /org/tivora/test/FakeShortcuts \
    --method org.tivora.test.FakeShortcuts.Activate boss-key >/dev/null
}
nothing_on_screen() {
  sway_grim -t ppm "$E2E_TMP/none.ppm"
  [ "$(python3 "$PICTURE" box "$E2E_TMP/none.ppm")" = "0 0 0 0" ]
}

# The screen is kept awake (the idle-inhibit protocol, seen in the client's own protocol log) for the
# film's window: the main window, then the corner, then the main window again.
inhibitors() { grep -aoE "zwp_idle_inhibit_manager_v1@[0-9]+\.create_inhibitor\(" "$E2E_TMP/viewersmall.log" | wc -l; }
inhibitors_gone() { grep -aoE "zwp_idle_inhibitor_v1@[0-9]+\.destroy\(" "$E2E_TMP/viewersmall.log" | wc -l; }
held_for() { [ "$(inhibitors)" = "$1" ] && [ "$(inhibitors_gone)" = $(($1 - 1)) ]; }

start_wayland_viewer small WAYLAND_DEBUG=client
wait_for 30 grep -q BindShortcuts "$BACKEND_LOG" || fail "the viewer did not ask the portal for its boss key"
wait_for 30 held_for 1 || fail "the screen was not kept awake for the film: $(inhibitors) made, $(inhibitors_gone) gone"
wait_for 60 clock_past 3 || fail "small window: the film did not play"
wait_for 10 window_rect || fail "sway shows no window of the viewer"
rect_before=$(window_rect)
sway_keys -M ctrl -k F2 -m ctrl
wait_for 20 in_full_screen || fail "the small window's film is not the page's full screen"
sleep 1
# A quarter of the output's width at the film's shape, 16 pixels from the right and bottom edges.
want_w=$((OUT_W / 4 > 240 ? OUT_W / 4 : 240))
want_h=$(((want_w * 270 + 240) / 480))
corner_x=$((OUT_W - 16 - want_w))
corner_y=$((OUT_H - 16 - want_h))
sway_grim -t ppm "$E2E_TMP/small.ppm"
read -r bx by bw bh < <(python3 "$PICTURE" box "$E2E_TMP/small.ppm")
[ $((bx - corner_x)) -ge -2 ] && [ $((bx - corner_x)) -le 2 ] && [ $((by - corner_y)) -ge -2 ] &&
  [ $((by - corner_y)) -le 2 ] && [ $((bw - want_w)) -ge -2 ] && [ $((bw - want_w)) -le 2 ] ||
  fail "the small window is at $bx,$by ${bw}x$bh, not ${want_w}x$want_h at $corner_x,$corner_y"
film_seen "in the small window" "$corner_x" "$corner_y" "$want_w" "$want_h"
window_rect >/dev/null && fail "the emptied window is still on the screen beside the small one"
wait_for 10 held_for 2 || fail "the screen was not kept awake for the small window: $(inhibitors) made, $(inhibitors_gone) gone"

# Another window, which sway gives the whole output: the film stays above it in its corner.
env -u DISPLAY WAYLAND_DISPLAY="$SWAY_SOCKET" GDK_BACKEND=wayland "$PY" -c '
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="cover")
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()' >"$E2E_TMP/cover.log" 2>&1 &
COVER_PID=$!
E2E_PIDS+=("$COVER_PID")
wait_for 20 bash -c "SWAYSOCK='$SWAY_IPC' swaymsg -t get_tree | grep -q '\"pid\": $COVER_PID'" || fail "the covering window did not come"
sleep 1
film_seen "above another window" "$corner_x" "$corner_y" "$want_w" "$want_h"
read -r lit changed < <(shown 0 0 "$corner_x" "$corner_y")
[ "$lit" -ge 90 ] && [ "$changed" = 0 ] || fail "the covering window is not what is seen outside the corner: $lit % lit, $changed % changed"
stop_process "$COVER_PID"
sleep 0.5

boss_key
wait_for 10 nothing_on_screen || fail "the boss key left something on the screen"
window_rect >/dev/null && fail "the boss key showed the emptied window"
boss_key
sleep 1.5
film_seen "after the boss key" "$corner_x" "$corner_y" "$want_w" "$want_h"
window_rect >/dev/null && fail "the boss key's way back showed the emptied window"

# A click gives the small window the keys; Esc gives the window back as it was.
sway_msg seat seat0 cursor set $((corner_x + want_w / 2)) $((corner_y + want_h / 2)) >/dev/null
sway_msg seat seat0 cursor press button1 >/dev/null
sway_msg seat seat0 cursor release button1 >/dev/null
sleep 0.3
sway_keys -k Escape
wait_for 20 out_of_full_screen || fail "Esc did not end the small window"
wait_for 10 window_rect || fail "the window did not come back"
sleep 1
[ "$(window_rect)" = "$rect_before" ] || fail "the window came back at $(window_rect), not $rect_before"
film_seen "back from the small window" $(film_place)
held_for 4 || fail "the screen was not kept awake for the window again: $(inhibitors) made, $(inhibitors_gone) gone"
clock_went_back && fail "the small window took the film back: $(reports | cut -d' ' -f1 | tr '\n' ' ')"
stop_viewer "small window"
echo PASS

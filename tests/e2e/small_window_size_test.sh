#!/usr/bin/env bash
# The real program's small window under openbox, seen from outside as a user would: a playing film
# goes small with Ctrl+F2 and comes back by Ctrl+F2 or Esc at the window's old size and place, not
# on top, every time, once the window manager has settled (its answers to the size requests come
# when they come). Over a bare <video>, DPlayer and ArtPlayer, several rounds each.
source "$(dirname "$0")/lib.sh"

players="${TIVORA_BUILD_DIR}/players"
[ -f "$players/dplayer.html" ] || fail "the players' site is not built: $players"
site="$E2E_TMP/site"
mkdir -p "$site"
for entry in "$players"/*; do ln -s "$entry" "$site/"; done

# "W H X Y" of the window's content, as the X server has it.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print w, h, x, y }'
}

# settled WINDOW: the geometry once it has stayed the same for a second (at most 8 s).
settled() {
  local last="" now same=0
  for _ in $(seq 80); do
    now=$(geometry "$1")
    if [ "$now" = "$last" ]; then
      same=$((same + 1))
      [ $same -ge 10 ] && break
    else
      same=0
      last=$now
    fi
    sleep 0.1
  done
  echo "$last"
}

is_active() {
  [ "$(($(xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# *\(0x[0-9a-fA-F]*\).*/\1/p')))" -eq "$(($1))" ]
}
activate() {
  wmctrl -i -a "$1"
  wait_for 5 is_active "$1" || fail "the window did not take the focus"
}
on_top() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
small() {
  local w
  w=$(geometry "$1" | cut -d' ' -f1)
  [ "$w" -lt 500 ]
}

start_portal_at() {
  python3 "$TIVORA_SOURCE_DIR/demo/serve.py" --root "$site" --port "$TIVORA_E2E_PORT" \
    --log "$REQUEST_LOG" >"$E2E_TMP/port" 2>"$E2E_TMP/server.err" &
  E2E_PIDS+=($!)
  wait_for 10 test -s "$E2E_TMP/port" || fail "the server did not start: $(cat "$E2E_TMP/server.err")"
}
start_portal_at

rounds=${SMALL_WINDOW_ROUNDS:-4}
failures=()
for page in video dplayer artplayer; do
  printf '<!DOCTYPE html><meta charset="utf-8"><script>location.replace("/%s.html")</script>\n' "$page" \
    >"$site/index.html"
  start_viewer
  pid=$VIEWER_PID
  main=$(wait_window "$pid" "$MAIN_TITLE") || fail "$page: the main window did not appear"
  wait_for 20 grep -q "GET /$page.html" "$REQUEST_LOG" || fail "$page: the page was not requested"
  before=$(settled "$main")
  read -r width height _ _ <<<"$before"
  [ "$width" = 761 ] && [ "$height" = 539 ] || fail "$page: the window starts at $before, not 761×539"
  for round in $(seq "$rounds"); do
    way=$([ $((round % 2)) -eq 1 ] && echo Escape || echo ctrl+F2)
    # The film takes a moment to start; until it plays, the key does nothing.
    went=""
    for _ in $(seq 20); do
      activate "$main"
      xdotool key ctrl+F2
      if wait_for 3 small "$main"; then
        went=yes
        break
      fi
    done
    [ -n "$went" ] || fail "$page: Ctrl+F2 did not make the window small"
    wait_for 5 on_top "$main" || failures+=("$page round $round: the small window is not on top")
    # Left at once in odd rounds, after the window manager has settled in even ones.
    [ $((round % 2)) -eq 0 ] && settled "$main" >/dev/null
    activate "$main"
    xdotool key "$way"
    after=$(settled "$main")
    [ "$after" = "$before" ] || failures+=("$page round $round, out by $way: back at $after, was $before")
    ! on_top "$main" || failures+=("$page round $round, out by $way: still on top")
  done
  kill -TERM "$pid"
  wait_exit "$pid" 20
done
if [ ${#failures[@]} -gt 0 ]; then
  printf '%s\n' "${failures[@]}" >&2
  fail "${#failures[@]} of $((3 * rounds)) rounds came back wrong"
fi
echo PASS

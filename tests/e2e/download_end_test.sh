#!/usr/bin/env bash
# The orderly end never waits on the save dialog: a click for a download opens it, and a SIGTERM
# while it is open ends the program at once with status 0, with nothing written.
source "$(dirname "$0")/lib.sh"

# The home page is one link to a long download.
python3 "$TIVORA_SOURCE_DIR/tests/gui/download_server.py" "$REQUEST_LOG" "$TIVORA_E2E_PORT" >"$E2E_TMP/port" \
  2>"$E2E_TMP/server.err" &
E2E_PIDS+=($!)
wait_for 10 test -s "$E2E_TMP/port" || fail "the download server did not start: $(cat "$E2E_TMP/server.err")"

export HOME="$E2E_TMP/home"
mkdir -p "$HOME"
start_viewer
main=$(wait_window "$VIEWER_PID" "$MAIN_TITLE") || fail "the main window did not appear"
wait_for 20 grep -qx "GET /" "$REQUEST_LOG" || fail "the home page was not requested"
wait_for 20 grep -qx "GET /ready" "$REQUEST_LOG" || fail "the home page was not drawn"
xdotool windowactivate --sync "$main"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
wait_for 30 has_window "$VIEWER_PID" "保存文件" || fail "the save dialog did not open: $(wmctrl -lp)"

kill -TERM "$VIEWER_PID"
wait_exit "$VIEWER_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM with the save dialog open: exit status $EXIT_STATUS"
# The toolkit's own settings folders aside.
written=$(find "$HOME" -type f -not -path "$HOME/.*/*")
[ -z "$written" ] || fail "files were written: $written"
echo PASS

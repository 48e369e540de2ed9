#!/usr/bin/env bash
# The orderly end never waits for a user: a SIGTERM while the start-up connection test is still
# waiting ends the program with 0 and no notice; and when the X server goes away, the program
# ends with 0 as well, not with the toolkit's status 1.
source "$(dirname "$0")/lib.sh"

# --- A portal that accepts no connection: the test waits for its time-out. ---
python3 - "$TIVORA_E2E_PORT" >"$E2E_TMP/stall.out" 2>&1 <<'PY' &
import socket, sys, time
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(0)
fillers = []
# A full accept queue makes further connection attempts stall without an answer.
for _ in range(8):
    filler = socket.socket()
    filler.setblocking(False)
    filler.connect_ex(("127.0.0.1", int(sys.argv[1])))
    fillers.append(filler)
print("ready", flush=True)
time.sleep(120)
PY
STALL_PID=$!
E2E_PIDS+=("$STALL_PID")
wait_for 10 grep -q ready "$E2E_TMP/stall.out" || fail "the stalled portal did not start: $(cat "$E2E_TMP/stall.out")"

start_viewer
sleep 0.7
kill -0 "$VIEWER_PID" || fail "the viewer ended by itself"
kill -TERM "$VIEWER_PID"
noticed=no
window_while_ending "$VIEWER_PID" "tivora" 40 && noticed=yes
wait_exit "$VIEWER_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM during the connection test: exit status $EXIT_STATUS"
[ "$noticed" = no ] || fail "a notice opened after SIGTERM"

# --- The X server ends under the running program. ---
stop_process "$STALL_PID"
start_portal
# -noreset: otherwise the server resets whenever its last client leaves and drops any client still
# connecting: the viewer, now and then, while xwininfo polls for its window below.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$E2E_TMP/display" 2>"$E2E_TMP/xvfb.err" &
XVFB_PID=$!
E2E_PIDS+=("$XVFB_PID")
wait_for 10 test -s "$E2E_TMP/display" || fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.err")"
own_display=":$(cat "$E2E_TMP/display")"
DISPLAY=$own_display start_viewer
wait_for 20 bash -c "xwininfo -display $own_display -root -children | grep -q '$MAIN_TITLE'" ||
  fail "the main window did not appear on the display of its own ($(tail -n 5 "$E2E_TMP/viewer.log"))"
wait_for 20 grep -qx "GET /" "$REQUEST_LOG" || fail "the home page was not requested"
kill "$XVFB_PID"
wait_exit "$VIEWER_PID" 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status after the display went away: $EXIT_STATUS ($(tail -n 3 "$E2E_TMP/viewer.log"))"

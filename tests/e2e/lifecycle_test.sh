#!/usr/bin/env bash
# The real program: it requests the portal's home page; a window manager close request brings the
# question, Enter answers Yes and the process exits 0; SIGTERM, SIGHUP and SIGINT end it with 0 and no question.
source "$(dirname "$0")/lib.sh"

start_portal

# --- Close through the window manager, answered with Enter. ---
start_viewer
main=$(wait_window "$VIEWER_PID" "$MAIN_TITLE") || fail "the main window did not appear"
wait_for 20 grep -qx "GET /" "$REQUEST_LOG" || fail "the home page was not requested"

wmctrl -i -c "$main"
question=$(wait_window "$VIEWER_PID" "系统提示" 10) || fail "no close question after the window manager's close request"
# Only one question for one request.
[ "$(wmctrl -lp | awk -v pid="$VIEWER_PID" '$3 == pid' | grep -c "系统提示")" -eq 1 ] || fail "the question is shown more than once"
wmctrl -i -a "$question"
sleep 0.5
xdotool key Return
wait_exit "$VIEWER_PID" 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status after Yes: $EXIT_STATUS"

# --- Log-off, shutdown and Ctrl+C: no question, exit code 0. ---
for signal in TERM HUP INT; do
  start_viewer
  wait_window "$VIEWER_PID" "$MAIN_TITLE" >/dev/null || fail "the main window did not appear (SIG$signal)"
  kill -"$signal" "$VIEWER_PID"
  asked=no
  window_while_ending "$VIEWER_PID" "系统提示" 30 && asked=yes
  wait_exit "$VIEWER_PID" 20
  [ "$EXIT_STATUS" = 0 ] || fail "exit status after SIG$signal: $EXIT_STATUS"
  [ "$asked" = no ] || fail "a question was shown on SIG$signal"
done

# --- A second copy runs independently; No keeps the first copy running. ---
start_viewer
first=$VIEWER_PID
first_main=$(wait_window "$first" "$MAIN_TITLE") || fail "first copy did not start"
start_viewer
second=$VIEWER_PID
wait_window "$second" "$MAIN_TITLE" >/dev/null || fail "second copy did not start"
kill -TERM "$second"
wait_exit "$second" 20
[ "$EXIT_STATUS" = 0 ] || fail "second copy did not end cleanly: $EXIT_STATUS"
kill -0 "$first" || fail "ending the second copy ended the first"

wmctrl -i -c "$first_main"
question=$(wait_window "$first" "系统提示" 10) || fail "no close question (first copy)"
wmctrl -i -a "$question"
sleep 0.5
xdotool key Escape  # closing the question answers No
sleep 1
kill -0 "$first" || fail "No ended the program"
in_client_list "$first_main" || fail "the main window left the screen after No"
kill -TERM "$first"
wait_exit "$first" 20
[ "$EXIT_STATUS" = 0 ] || fail "first copy did not end cleanly: $EXIT_STATUS"
echo PASS

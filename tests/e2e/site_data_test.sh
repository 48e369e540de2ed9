#!/usr/bin/env bash
# The real program keeps site data in the user's folders, and only one copy at a time uses them: a
# second copy started beside the first runs with its data in memory and leaves the folders alone.
source "$(dirname "$0")/lib.sh"

start_portal
lock="$E2E_TMP/data/tivora/lock"
# Whether some process holds the lock on the web data folder.
held() { ! flock -n "$lock" true; }
home_requests_at_least() { [ "$(grep -cx "GET /" "$REQUEST_LOG")" -ge "$1" ]; }

start_viewer
first=$VIEWER_PID
wait_window "$first" "$MAIN_TITLE" >/dev/null || fail "the first copy's window did not appear"
wait_for 20 grep -qx "GET /" "$REQUEST_LOG" || fail "the first copy did not request the home page"
held || fail "the first copy does not hold its web data folder"
wait_for 20 test -d "$E2E_TMP/cache/tivora" || fail "no HTTP cache folder under XDG_CACHE_HOME"

start_viewer
second=$VIEWER_PID
wait_window "$second" "$MAIN_TITLE" >/dev/null || fail "the second copy's window did not appear"
wait_for 20 home_requests_at_least 2 || fail "the second copy did not request the home page"

# With the first copy gone, nobody holds the folder: the second never took it.
kill -TERM "$first"
wait_exit "$first" 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status of the first copy: $EXIT_STATUS"
held && fail "the second copy holds the web data folder the first one had"
kill -0 "$second" 2>/dev/null || fail "the second copy ended with the first"

kill -TERM "$second"
wait_exit "$second" 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status of the second copy: $EXIT_STATUS"
[ -s "$E2E_TMP/data/tivora/cookies.sqlite" ] || fail "no cookie store under XDG_DATA_HOME"
echo "PASS"

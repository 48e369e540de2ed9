#!/usr/bin/env bash
# The real program's boss key: Ctrl+F1 from another program's window hides it (off the client
# list, so off the taskbar) and brings it back as the active window; a minimised program comes
# back restored; the key works while a modal box is open; a second copy cannot take the key and
# says nothing; once the holder has ended, the key is free for the next program.
source "$(dirname "$0")/lib.sh"

as_number() { echo $((16#${1#0x})); }

active_window() {
  xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# *\(0x[0-9a-fA-F]*\).*/\1/p'
}

is_active() {
  local active
  active=$(active_window)
  [ -n "$active" ] && [ "$(as_number "$active")" -eq "$(as_number "$1")" ]
}

is_iconified() {
  xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN
}

shown_and_active() {
  in_client_list "$1" && is_active "$1" && ! is_iconified "$1"
}

not_listed() { ! in_client_list "$1"; }

# The number of top-level windows the process shows.
window_count() {
  wmctrl -lp | awk -v pid="$1" '$3 == pid' | wc -l
}

boss_key() { xdotool key ctrl+F1; }

start_portal
start_viewer
first=$VIEWER_PID
main=$(wait_window "$first" "$MAIN_TITLE") || fail "the main window did not appear"
wait_for 20 grep -qx "GET /" "$REQUEST_LOG" || fail "the home page was not requested"

# Another program's window, holding the focus.
xmessage -title bosskey-helper -geometry +900+700 "another program" &
E2E_PIDS+=($!)
wait_for 10 xdotool search --name '^bosskey-helper$' || fail "the helper window did not appear"
helper=$(printf '0x%x' "$(xdotool search --name '^bosskey-helper$' | head -1)")
wmctrl -i -a "$helper"
wait_for 10 is_active "$helper" || fail "the helper window did not take the focus"

# --- Hide and show from another program's window. ---
boss_key
wait_for 10 not_listed "$main" || fail "Ctrl+F1 did not take the window off the client list"
kill -0 "$first" || fail "hiding ended the program"
boss_key
wait_for 10 shown_and_active "$main" || fail "the second Ctrl+F1 did not bring the window back as the active one"

# --- Minimised, then two presses: hidden, then shown and restored. ---
xdotool windowminimize "$main"
wait_for 10 is_iconified "$main" || fail "the window did not minimise"
wmctrl -i -a "$helper"
boss_key
wait_for 10 not_listed "$main" || fail "Ctrl+F1 did not hide the minimised window"
boss_key
wait_for 10 shown_and_active "$main" || fail "the minimised window did not come back restored and active"

# --- With the close question open the key still works. ---
wmctrl -i -c "$main"
question=$(wait_window "$first" "系统提示" 10) || fail "no close question"
boss_key
wait_for 10 not_listed "$main" || fail "Ctrl+F1 did nothing while the question was open"
in_client_list "$question" || fail "the question went away with the main window"
boss_key
wait_for 10 in_client_list "$main" || fail "Ctrl+F1 did not bring the window back while the question was open"
wmctrl -i -a "$question"
sleep 0.5
xdotool key Escape
wait_for 10 not_listed "$question" || fail "the question did not close"
kill -0 "$first" || fail "No ended the program"

# --- A second copy cannot take the key, says nothing, and the key stays with the first. ---
start_viewer
second=$VIEWER_PID
second_main=$(wait_window "$second" "$MAIN_TITLE") || fail "the second copy did not start"
sleep 1
[ "$(window_count "$second")" -eq 1 ] || fail "the second copy shows more than its main window: $(wmctrl -lp)"
wmctrl -i -a "$helper"
boss_key
wait_for 10 not_listed "$main" || fail "Ctrl+F1 no longer acts on the first copy"
sleep 0.5
in_client_list "$second_main" || fail "Ctrl+F1 acted on the second copy"
boss_key
wait_for 10 in_client_list "$main" || fail "the first copy did not come back"
in_client_list "$second_main" || fail "the second copy went away"
kill -0 "$second" || fail "the second copy ended"
[ "$(window_count "$second")" -eq 1 ] || fail "the second copy showed a window: $(wmctrl -lp)"
no_x_error() {
  if grep -iE "X Window System error|BadAccess|Gdk-(ERROR|CRITICAL)" "$E2E_TMP/viewer.log"; then
    fail "a copy reported an X error"
  fi
}
no_x_error  # the second copy's log; the next start overwrites it

# --- Once the first copy has ended, the key is free: the still-running second copy could not
# take it, so a third copy started now gets it. ---
kill -TERM "$first"
wait_exit "$first" 20
[ "$EXIT_STATUS" = 0 ] || fail "the first copy did not end cleanly: $EXIT_STATUS"
start_viewer
third=$VIEWER_PID
third_main=$(wait_window "$third" "$MAIN_TITLE") || fail "the third copy did not start"
sleep 1
wmctrl -i -a "$helper"
boss_key
wait_for 10 not_listed "$third_main" || fail "the key was not free after the first copy ended"
in_client_list "$second_main" || fail "Ctrl+F1 acted on the second copy"
boss_key
wait_for 10 shown_and_active "$third_main" || fail "the third copy did not come back"

for pid in "$second" "$third"; do
  kill -TERM "$pid"
  wait_exit "$pid" 20
  [ "$EXIT_STATUS" = 0 ] || fail "a copy did not end cleanly: $EXIT_STATUS"
done
no_x_error
echo PASS

#!/usr/bin/env bash
# The real program with its portal down: the notice "网络连接失败！" comes before the main window,
# the window opens only once it is answered, and no page is requested. Then, with the portal up,
# the About dialog opens from the menu, stays off the taskbar and is hidden by its close box.
source "$(dirname "$0")/lib.sh"

as_number() { echo $((16#${1#0x})); }
is_active() {
  local active
  active=$(xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# *\(0x[0-9a-fA-F]*\).*/\1/p')
  [ -n "$active" ] && [ "$(as_number "$active")" -eq "$(as_number "$1")" ]
}

: >"$REQUEST_LOG"
start_viewer
notice=$(wait_window "$VIEWER_PID" "tivora") || fail "no notice with the application title appeared"
[ -z "$(window_of "$VIEWER_PID" "$MAIN_TITLE")" ] || fail "the main window was shown before the notice was answered"
xprop -id "$notice" WM_NAME >/dev/null || fail "the notice vanished"
wmctrl -i -a "$notice"
wait_for 10 is_active "$notice" || fail "the notice did not take the focus"
xdotool key Return
main=$(wait_window "$VIEWER_PID" "$MAIN_TITLE") || fail "the main window did not appear after the notice"
[ -z "$(window_of "$VIEWER_PID" "tivora")" ] || fail "the notice is still there"

# The portal comes up afterwards: still nothing is requested until the user asks.
start_portal
sleep 1
[ ! -s "$REQUEST_LOG" ] || fail "a page was requested after a failed check: $(cat "$REQUEST_LOG")"

# The About dialog: from the menu 帮助 → 关于我们, off the taskbar, hidden by its close box.
wmctrl -i -a "$main"
wait_for 10 is_active "$main" || fail "the main window did not take the focus"
# Through the keyboard: F10 opens the menu bar, then the third menu's last entry.
xdotool key F10 Right Right Down Up Return
about=$(wait_window "$VIEWER_PID" "关于软件" 10) || fail "the About dialog did not open from the menu"
xprop -id "$about" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "the About dialog is on the taskbar"
xprop -id "$about" WM_TRANSIENT_FOR | grep -q "not found" || fail "the About dialog is transient for a window"
wmctrl -i -c "$about"
wait_for 10 bash -c "[ -z \"\$(wmctrl -lp | awk -v pid=$VIEWER_PID '\$3 == pid' | grep '关于软件')\" ]" ||
  fail "the close box did not hide the About dialog"
kill -0 "$VIEWER_PID" || fail "closing the About dialog ended the program"

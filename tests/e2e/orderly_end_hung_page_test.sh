#!/usr/bin/env bash
# A page whose script loops for good does not hold up the end: by the close question's Yes, by
# SIGTERM (the page stuck unnoticed), and by SIGTERM while the boss key hides the window, the program ends with 0, its web
# processes end with it (none is left for WebKit's own watchdog to kill with "WebProcess didn't exit
# as expected"), and the cookie the page set before it got stuck is in the cookie store.
source "$(dirname "$0")/lib.sh"

TIVORA_PORTAL_ROOT="$E2E_TMP/portal"
mkdir -p "$TIVORA_PORTAL_ROOT"
cat >"$TIVORA_PORTAL_ROOT/index.html" <<'HTML'
<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>stuck</title></head>
<body>
  <p>This page keeps a cookie, then its script loops for good.</p>
  <script>
    document.cookie = "kept=yes; max-age=86400; path=/";
    window.addEventListener("load", () => setTimeout(() => { for (;;) {} }, 200));
  </script>
</body>
</html>
HTML
start_portal

# descendants PID: every process below PID (the web processes run inside the sandbox's helper).
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
none_alive() {
  local pid
  for pid in "$@"; do kill -0 "$pid" 2>/dev/null && return 1; done
  return 0
}
not_listed() { ! in_client_list "$1"; }
kept_cookie() {
  python3 - "$E2E_TMP/data/tivora/cookies.sqlite" <<'PY'
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("select value from moz_cookies where name = 'kept'").fetchall()
sys.exit(0 if rows == [("yes",)] else 1)
PY
}

for way in close term bosskey; do
  rm -rf "$E2E_TMP/data" "$E2E_TMP/cache"
  requests=$(grep -cx "GET /" "$REQUEST_LOG" || true)
  start_viewer
  main=$(wait_window "$VIEWER_PID" "$MAIN_TITLE") || fail "the main window did not appear ($way)"
  wait_for 20 bash -c "[ \$(grep -cx 'GET /' '$REQUEST_LOG') -gt $requests ]" || fail "the page was not requested ($way)"
  # A key the stuck page never answers: WebKit finds it out and the window says so. On SIGTERM
  # nobody has touched the page, so only the end itself can find it stuck.
  sleep 1
  if [ "$way" != term ]; then
    wmctrl -i -a "$main"
    xdotool key space
  fi
  sleep 4
  web=$(descendants "$VIEWER_PID")
  [ -n "$web" ] || fail "no web process under the viewer ($way)"

  began=$(date +%s.%N)
  case $way in
    close)
      wmctrl -i -c "$main"
      question=$(wait_window "$VIEWER_PID" "系统提示" 10) || fail "no close question over the stuck page"
      wmctrl -i -a "$question"
      sleep 0.5
      xdotool key Return
      ;;
    term) kill -TERM "$VIEWER_PID" ;;
    bosskey)
      xdotool key ctrl+F1
      wait_for 10 not_listed "$main" || fail "the boss key did not hide the window over the stuck page"
      began=$(date +%s.%N)
      kill -TERM "$VIEWER_PID"
      ;;
  esac
  # Generous bounds: they catch a hang, not slowness.
  wait_exit "$VIEWER_PID" 15
  [ "$EXIT_STATUS" = 0 ] || fail "exit status with a stuck page ($way): $EXIT_STATUS ($(tail -n 5 "$E2E_TMP/viewer.log"))"
  ended=$(date +%s.%N)
  # shellcheck disable=SC2086
  wait_for 15 none_alive $web || fail "a web process outlived the program ($way)"
  gone=$(date +%s.%N)
  awk -v way="$way" -v b="$began" -v e="$ended" -v g="$gone" \
    'BEGIN { printf "%s: program ended after %.1f s, its web processes after %.1f s\n", way, e - b, g - b }'
  if grep -q "didn't exit as expected" "$E2E_TMP/viewer.log"; then
    fail "WebKit's watchdog ended a web process ($way): $(grep "didn't exit" "$E2E_TMP/viewer.log")"
  fi
  kept_cookie || fail "the page's cookie is not in the cookie store ($way)"
done
echo "PASS"

#!/usr/bin/env bash
# The program starts and shows its window whatever the desktop's locale: one that writes numbers
# with a decimal comma (German, Russian), and Chinese in GB18030. Each locale is made for the test
# with localedef: the machine may have none but C.
source "$(dirname "$0")/lib.sh"

start_portal
home_page_asked_again() { [ "$(grep -cx "GET /" "$REQUEST_LOG")" -gt "$asked" ]; }
locales="$E2E_TMP/locales"
mkdir -p "$locales"
for locale in de_DE.UTF-8 ru_RU.UTF-8 zh_CN.GB18030; do
  localedef -i "${locale%%.*}" -f "${locale#*.}" "$locales/$locale" || fail "localedef $locale"
  # The locale really is in force: in it, printf writes a half as the locale does.
  half=$(env LOCPATH="$locales" LC_ALL="$locale" /usr/bin/printf '%.1f' 0.5 2>&1)
  case $locale in zh_CN.*) [ "$half" = 0.5 ] ;; *) [ "$half" = 0,5 ] ;; esac || fail "$locale not in force: $half"

  asked=$(grep -cx "GET /" "$REQUEST_LOG" || true)
  # As start_viewer, in the locale (through env: the shell stays in its own), with a cache of its own.
  XDG_CACHE_HOME="$E2E_TMP/cache-$locale" XDG_DATA_HOME="$E2E_TMP/data" env LOCPATH="$locales" LC_ALL="$locale" \
    "$TIVORA_BIN" >"$E2E_TMP/viewer.log" 2>&1 &
  VIEWER_PID=$!
  E2E_PIDS+=("$VIEWER_PID")
  main=$(wait_window "$VIEWER_PID" "$MAIN_TITLE") ||
    fail "$locale: no main window; its windows: $(wmctrl -lp | awk -v pid="$VIEWER_PID" '$3 == pid'); $(tail -5 "$E2E_TMP/viewer.log")"
  wait_for 20 home_page_asked_again || fail "$locale: the home page was not requested"
  sleep 1
  # Nothing but the main window: no error box.
  windows=$(wmctrl -lp | awk -v pid="$VIEWER_PID" '$3 == pid' | wc -l)
  [ "$windows" -eq 1 ] || fail "$locale: more windows than the main one: $(wmctrl -lp)"
  kill -TERM "$VIEWER_PID"
  wait_exit "$VIEWER_PID" 20
  [ "$EXIT_STATUS" = 0 ] || fail "$locale: exit status $EXIT_STATUS"
done
echo PASS

#!/usr/bin/env bash
# The real program runs its pages in a web process started through bubblewrap, and a film still
# plays in there: an HLS title through hls.js and Media Source Extensions reports its playback.
source "$(dirname "$0")/lib.sh"

# The demo portal with a home page that leads straight to the HLS title, so nothing needs a click.
portal="$E2E_TMP/portal"
mkdir "$portal"
ln -s "$TIVORA_PORTAL_ROOT"/* "$portal/"
rm "$portal/index.html"
echo '<!DOCTYPE html><meta http-equiv="refresh" content="0; url=play/film3.html">' >"$portal/index.html"
TIVORA_PORTAL_ROOT=$portal start_portal

start_viewer
wait_window "$VIEWER_PID" "$MAIN_TITLE" >/dev/null || fail "the main window did not appear"
wait_for 60 grep -q "^GET /beacon/playing/film3?.*stream=mse" "$REQUEST_LOG" ||
  fail "the HLS title did not play: $(grep -E 'film3|hls' "$REQUEST_LOG" | tr '\n' ' ')"

# ancestry PID: the names of PID's ancestors up to the viewer, or nothing when PID is not below it.
ancestry() {
  local pid=$1 names=""
  while [ "$pid" -gt 1 ]; do
    pid=$(awk '/^PPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || return 0
    [ -n "$pid" ] || return 0
    if [ "$pid" -eq "$VIEWER_PID" ]; then
      echo "${names:-(none)}"
      return 0
    fi
    names="$names $(cat "/proc/$pid/comm" 2>/dev/null)"
  done
}

found=0
for dir in /proc/[0-9]*; do
  program=$(tr '\0' '\n' <"$dir/cmdline" 2>/dev/null | head -n 1) || continue
  [ "$(basename "$program" 2>/dev/null)" = WebKitWebProcess ] || continue
  chain=$(ancestry "${dir#/proc/}")
  [ -n "$chain" ] || continue
  found=$((found + 1))
  case " $chain " in
    *" bwrap "*) ;;
    *) fail "web process ${dir#/proc/} runs outside the sandbox (started by:$chain)" ;;
  esac
done
[ "$found" -gt 0 ] || fail "no web process of the viewer found"

kill -TERM "$VIEWER_PID"
wait_exit "$VIEWER_PID" 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status after SIGTERM: $EXIT_STATUS"

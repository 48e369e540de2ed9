#!/usr/bin/env bash
# 投屏 from the real program to a real DLNA renderer: gmediarender as the TV in a network namespace
# of its own, the viewer in another with its portal on its own loopback (which the TV cannot reach).
# For each kind of film (a bare <video>, hls.js through MSE, FLV through mpegts.js, and an HLS whose
# playlists, key and segments want the page's Referer and cookie) the film is cast from the page's
# context menu and the chooser, as a person would; then, from the TV's side: the address it got
# (the relay's, never blob: or loopback), and the film's frames decoded there. The program's end
# (SIGTERM) stops the TV's film.
source "$(dirname "${BASH_SOURCE[0]}")/cast_lib.sh"
cast_require
: "${TIVORA_BIN:?}" "${TIVORA_E2E_PORT:?}" "${TIVORA_SOURCE_DIR:?}" "${TIVORA_BUILD_DIR:?}"
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 77; }

die() {
  echo "FAIL: $*"
  echo "--- viewer:"; tail -20 "$CAST_WORK/viewer.log" 2>/dev/null
  echo "--- portal:"; tail -10 "$CAST_WORK/site.log" 2>/dev/null
  echo "--- TV:"; grep -vE 'Registering|^<|^</' "$CAST_TV_LOG" 2>/dev/null | tail -20
  exit 1
}
# The id of the viewer's top-level window with this title.
window_titled() {
  wmctrl -lp | awk -v pid="$VIEWER_PID" -v title="$1" '$3 == pid { t = ""; for (i = 5; i <= NF; i++) t = t (i > 5 ? " " : "") $i; if (t == title) { print $1; exit } }'
}
has_window() { [ -n "$(window_titled "$1")" ]; }

cast_setup || die "network namespaces"
cast_make_films || die "films"
cast_start_tv "客厅电视" || die "gmediarender did not start"

# The portal: the test's pages, the players, their films, and the guarded HLS.
site="$CAST_WORK/site"
mkdir -p "$site"
ln -s "$TIVORA_SOURCE_DIR/third_party/node_modules" "$site/lib"
ln -s "$TIVORA_BUILD_DIR/players/media" "$site/media"
ln -s "$CAST_FILMS" "$site/own"
ln -s "$CAST_FILMS/hls" "$site/guarded"
cookie="ticket=7d1f00c2"
: >"$CAST_WORK/site.log"
cast_viewer python3 "$TIVORA_SOURCE_DIR/tests/e2e/cast_site.py" "$site" "$TIVORA_E2E_PORT" "$cookie" \
  "$CAST_WORK/site.log" >"$CAST_WORK/site.out" 2>&1 &
CAST_PIDS+=($!)
cast_wait_file "$CAST_WORK/site.out" '^serving' 10 || die "the portal did not start"

VIEWER_PID=""
start_viewer() {
  # ip execs the program: the process's id is the viewer's.
  XDG_CACHE_HOME="$CAST_WORK/cache" XDG_DATA_HOME="$CAST_WORK/data" ip netns exec "$CAST_NS_VIEWER" "$TIVORA_BIN" \
    >"$CAST_WORK/viewer.log" 2>&1 &
  VIEWER_PID=$!
  CAST_PIDS+=("$VIEWER_PID")
}

# Ends a viewer left by a case that failed half-way, and says what it and the TV saw.
end_viewer() {
  [ -n "$VIEWER_PID" ] && kill -0 "$VIEWER_PID" 2>/dev/null || return 0
  echo "--- viewer:"; tail -15 "$CAST_WORK/viewer.log"
  echo "--- TV:"; grep -vE 'Registering|^<|^</' "$CAST_TV_LOG" | tail -15
  kill -9 "$VIEWER_PID" 2>/dev/null
  wait "$VIEWER_PID" 2>/dev/null
}

# cast PAGE W H: the page as the portal's home page, its film cast through the menu and the chooser.
cast_page() {
  local page=$1 width=$2 height=$3 main chooser
  end_viewer
  echo "--- $page"
  cp "$TIVORA_SOURCE_DIR/tests/e2e/cast_pages/$page" "$site/index.html"
  rm -f "$CAST_FRAMES"/*.png
  start_viewer
  wait_for 30 has_window "Tivora-万能电影电视软件" || die "no main window"
  main=$(window_titled "Tivora-万能电影电视软件")
  # On a starved CPU the engine now and then hangs as a film starts (its web process waits inside
  # GStreamer for good, or the film's first seek never ends); a person presses "刷新" then, once.
  local try
  for try in 1 2; do
    # The film plays on the page before it is asked for.
    sleep 4
    xdotool windowactivate --sync "$main" 2>/dev/null || true
    eval "$(xdotool getwindowgeometry --shell "$main")"
    # The film fills the page's top left; the window's middle is on it.
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
    sleep 0.8
    xdotool key Down Down Return
    wait_for 10 has_window "投屏到电视" && break
    [ "$try" = 2 ] && { fail "$page: no chooser"; return; }
    echo "$page: no chooser; pressing 刷新"
    xdotool key Escape
    xdotool windowactivate --sync "$main" key F5 2>/dev/null || true
  done
  chooser=$(window_titled "投屏到电视")
  # Enter casts to the first TV once the chooser lists one.
  for _ in $(seq 15); do
    sleep 1
    has_window "投屏到电视" || break
    xdotool windowactivate --sync "$chooser" key Return 2>/dev/null || true
  done
  has_window "投屏到电视" && { fail "$page: the TV was never listed, or never chosen"; return; }
  wait_for 20 state_is PLAYING || fail "$page: the TV is not playing: $(cast_tv_state)"
  local uri
  uri=$(cast_tv_uri)
  case $uri in
    "http://$CAST_VIEWER_IP:"*) ;;
    *) fail "$page: the TV was given '$uri', not the relay's address on $CAST_VIEWER_IP" ;;
  esac
  wait_for 20 at_least 4 cast_frames "$width" "$height" ||
    fail "$page: no frames of ${width}x${height} decoded on the TV: $(ls "$CAST_FRAMES" | wc -l) files"
  [ "$(cast_distinct_frames "$width" "$height")" -ge 3 ] || fail "$page: the frames on the TV do not change"
  # The program's end stops the TV's film.
  kill -TERM "$VIEWER_PID"
  for _ in $(seq 100); do kill -0 "$VIEWER_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$VIEWER_PID" 2>/dev/null && { kill -9 "$VIEWER_PID"; fail "$page: the viewer did not end on SIGTERM"; }
  wait_for 5 state_is STOPPED || fail "$page: the TV plays on after the program's end: $(cast_tv_state)"
}

cast_page bare.html 352 198
cast_page hls.html 320 180
cast_page flv.html 320 180
cast_page guarded.html 320 180
end_viewer
# The guarded film went to the TV only through the relay, with the page's Referer and cookie.
grep '"/guarded/' "$CAST_WORK/site.log" | grep -q '"allowed": false' &&
  fail "the portal refused a guarded request: $(grep '"allowed": false' "$CAST_WORK/site.log" | head -3)"
# Once for the page's own player, and again through the relay for the TV.
[ "$(grep -c '"/guarded/key.bin' "$CAST_WORK/site.log")" -ge 2 ] ||
  fail "the key was not fetched again for the TV"

[ "$failures" -eq 0 ] || { echo "--- TV:"; grep -vE 'Registering|^<|^</' "$CAST_TV_LOG" | tail -20; exit 1; }
echo "PASS"

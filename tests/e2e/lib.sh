# Shared steps of the end-to-end tests: source it from a *_test.sh.
# The environment comes from CTest: TIVORA_BIN, TIVORA_E2E_PORT, TIVORA_PORTAL_ROOT, TIVORA_SOURCE_DIR.
set -euo pipefail

E2E_TMP=$(mktemp -d /tmp/tivora-e2e.XXXXXX)
E2E_PIDS=()
REQUEST_LOG="$E2E_TMP/requests.log"

cleanup() {
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$E2E_TMP"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_for TIMEOUT_SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# Serves the demo portal on the port the e2e binary was built against.
start_portal() {
  python3 "$TIVORA_SOURCE_DIR/demo/serve.py" --root "$TIVORA_PORTAL_ROOT" --port "$TIVORA_E2E_PORT" \
    --log "$REQUEST_LOG" >"$E2E_TMP/port" 2>"$E2E_TMP/server.err" &
  E2E_PIDS+=($!)
  wait_for 10 test -s "$E2E_TMP/port" || fail "portal server did not start: $(cat "$E2E_TMP/server.err")"
}

# start_viewer: starts the binary; sets VIEWER_PID.
start_viewer() {
  # A cache of its own, so that every run really requests the portal's pages.
  XDG_CACHE_HOME="$E2E_TMP/cache" XDG_DATA_HOME="$E2E_TMP/data" "$TIVORA_BIN" >"$E2E_TMP/viewer.log" 2>&1 &
  VIEWER_PID=$!
  E2E_PIDS+=("$VIEWER_PID")
}

# window_of PID TITLE: the X window id of that process's top-level window with that title.
window_of() {
  wmctrl -lp | awk -v pid="$1" -v title="$2" '$3 == pid { t = ""; for (i = 5; i <= NF; i++) t = t (i > 5 ? " " : "") $i; if (t == title) { print $1; exit } }'
}

# wait_window PID TITLE [TIMEOUT]: prints the window id once it is managed by the window manager.
wait_window() {
  local limit=${3:-20} id=""
  local end=$((SECONDS + limit))
  while [ -z "$id" ]; do
    id=$(window_of "$1" "$2")
    [ -n "$id" ] && break
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
  echo "$id"
}

MAIN_TITLE="Tivora-万能电影电视软件"

# in_client_list WINDOW_ID: whether the window manager lists the window (_NET_CLIENT_LIST).
in_client_list() {
  local id=$((16#${1#0x}))
  # A plain loop: a piped while loop ends with its last test's status, so under pipefail a listed
  # window that is not the last one in the list read as absent.
  local w
  for w in $(xprop -root _NET_CLIENT_LIST | tr -d ',' | tr ' ' '\n' | grep -E '^0x'); do
    [ $((16#${w#0x})) -eq "$id" ] && return 0
  done
  return 1
}

# wait_exit PID TIMEOUT: waits for the process to end and sets EXIT_STATUS to its exit status
# ("timeout" if it is still running when the time is up). Not for use inside $(...): only this
# shell can collect its children's status.
wait_exit() {
  local end=$((SECONDS + $2))
  EXIT_STATUS=0
  while kill -0 "$1" 2>/dev/null; do
    if [ $SECONDS -ge $end ]; then
      EXIT_STATUS=timeout
      return 0
    fi
    sleep 0.1
  done
  wait "$1" || EXIT_STATUS=$?
}

# Whether the program shows a window with this title (a question or notice, say).
has_window() {
  [ -n "$(window_of "$1" "$2")" ]
}

# window_while_ending PID TITLE TENTHS: watches a process that was told to end for up to TENTHS
# tenths of a second, until it is gone; succeeds if it showed a window with this title meanwhile.
window_while_ending() {
  local seen=1
  for _ in $(seq "$3"); do
    has_window "$1" "$2" && seen=0
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  return $seen
}

# stop_process PID: ends a helper process of the test and collects it.
stop_process() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# A session bus of the test's own, with no services to start on demand, as DBUS_SESSION_BUS_ADDRESS.
start_private_bus() {
  cat >"$E2E_TMP/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$E2E_TMP/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$E2E_TMP/bus.conf" --nofork --print-address=1 >"$E2E_TMP/bus.address" 2>"$E2E_TMP/bus.err" &
  E2E_PIDS+=($!)
  wait_for 10 test -s "$E2E_TMP/bus.address" || fail "the test's bus did not start: $(cat "$E2E_TMP/bus.err")"
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$E2E_TMP/bus.address")
}

# start_sway [CONFIG_LINES]: a headless sway (pixman: no GPU here) with the test's runtime folder as
# XDG_RUNTIME_DIR, its socket there as $SWAY_SOCKET; sets SWAY_IPC for swaymsg. sway refuses to run
# as root: there it runs as nobody, in a runtime folder of its own that root's clients can still
# reach.
start_sway() {
  export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
  [ -d "$XDG_RUNTIME_DIR" ] || mkdir -m 700 "$XDG_RUNTIME_DIR"
  local sway_runtime="$E2E_TMP/sway-runtime"
  mkdir -m 700 "$sway_runtime"
  printf 'output * bg #000000 solid_color\n%s\n' "${1:-}" >"$E2E_TMP/sway.conf"
  chmod 755 "$E2E_TMP"
  chmod 644 "$E2E_TMP/sway.conf"
  local as_user=()
  if [ "$(id -u)" = 0 ]; then
    chown 65534:65534 "$sway_runtime"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  env -u DISPLAY -u WAYLAND_DISPLAY -u SWAYSOCK XDG_RUNTIME_DIR="$sway_runtime" HOME="$sway_runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as_user[@]}" \
    sway -c "$E2E_TMP/sway.conf" >"$E2E_TMP/sway.log" 2>&1 &
  E2E_PIDS+=($!)
  wait_for 20 bash -c "ls '$sway_runtime' | grep -qx 'wayland-[0-9]*'" || fail "sway did not start: $(cat "$E2E_TMP/sway.log")"
  wait_for 20 bash -c "ls '$sway_runtime' | grep -q '^sway-ipc'" || fail "sway's IPC did not start: $(cat "$E2E_TMP/sway.log")"
  # Named in the clients' own runtime folder, where WebKit's sandbox looks for the display.
  SWAY_SOCKET=sway-e2e
  ln -s "$sway_runtime/$(ls "$sway_runtime" | grep -x 'wayland-[0-9]*' | head -1)" "$XDG_RUNTIME_DIR/$SWAY_SOCKET"
  SWAY_IPC="$sway_runtime/$(ls "$sway_runtime" | grep '^sway-ipc' | head -1)"
}

# On the headless sway: swaymsg, a screenshot (grim) and keys (wtype; its keymap needs a moment
# before the first key is taken).
sway_msg() { SWAYSOCK="$SWAY_IPC" swaymsg "$@"; }
sway_grim() { WAYLAND_DISPLAY="$SWAY_SOCKET" grim "$@"; }
sway_keys() { WAYLAND_DISPLAY="$SWAY_SOCKET" wtype -s 150 "$@"; }

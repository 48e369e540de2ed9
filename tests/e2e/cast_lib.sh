# Casting tests' shared steps: a TV (gmediarender, a real DLNA renderer) and the viewer's side, each
# in a network namespace of the test's own, joined by a veth pair in a private subnet that exists
# only inside them; the portal's films are served on the viewer side's own loopback, which the TV
# cannot reach (only the relay can). Nothing is sent on the machine's own interfaces: SSDP's
# multicast stays on the pair. Everything made is torn down on exit, failure included.
#
#   source cast_lib.sh
#   cast_require          skip (77) unless root, namespaces and gmediarender are there
#   cast_setup            namespaces, addresses; CAST_WORK (a scratch folder), CAST_NS_VIEWER, CAST_NS_TV,
#                         CAST_VIEWER_IP, CAST_TV_IP
#   cast_make_films       CAST_FILMS: film.mp4 (352x198) and hls/master.m3u8 (320x180, AES-128), 60 s
#   cast_serve_portal     CAST_PORTAL (http://127.0.0.1:PORT), CAST_REFERER, CAST_COOKIE, CAST_PORTAL_LOG
#   cast_start_tv NAME [PORT]   gmediarender as NAME, frames as PNG (2 a second) into CAST_FRAMES; CAST_TV_PID
#   cast_viewer CMD...    runs CMD in the viewer's namespace
#   cast_tv_remote ACTION [ARG=VALUE...]   an AVTransport action sent the way the TV's own remote
#                         would, from inside the TV; prints the answer
#   cast_tv_uri           the address the TV is playing, as the TV reports it
#   cast_frames W H       how many frames of that size the TV has decoded; cast_distinct_frames W H
#   cast_kill_tv          the TV vanishes without a word
#   fail MSG              counts a failure in `failures` and goes on
#   wait_for SECONDS CMD...   until CMD succeeds; at_least N CMD...: CMD prints N or more;
#                         state_is STATE: the TV's transport state
set -uo pipefail

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
at_least() { [ "$("${@:2}")" -ge "$1" ] 2>/dev/null; }
state_is() { [ "$(cast_tv_state)" = "$1" ]; }

cast_require() {
  if [ "$(id -u)" -ne 0 ]; then echo "SKIP: casting tests make network namespaces and need root"; exit 77; fi
  for tool in ip gmediarender ffmpeg python3 curl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
  done
  local probe="tvprobe-$$"
  if ! ip netns add "$probe" 2>/dev/null; then echo "SKIP: cannot make network namespaces here"; exit 77; fi
  ip netns del "$probe"
}

CAST_PIDS=()
CAST_NAMESPACES=()

cast_teardown() {
  local pid ns
  for pid in "${CAST_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${CAST_PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  for ns in "${CAST_NAMESPACES[@]}"; do
    # Anything a test started in there and lost track of goes with it.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  if [ -n "${CAST_WORK:-}" ] && [ -z "${CAST_KEEP:-}" ]; then rm -rf "$CAST_WORK"; fi
}

cast_setup() {
  CAST_WORK=$(mktemp -d /tmp/tivora-cast.XXXXXX)
  trap cast_teardown EXIT
  trap 'exit 1' INT TERM HUP
  local tag="$$"
  CAST_NS_VIEWER="tvcast-viewer-$tag"
  CAST_NS_TV="tvcast-tv-$tag"
  # A subnet of its own per run; it exists only inside the two namespaces.
  local net="10.213.$((tag % 250 + 1))"
  CAST_VIEWER_IP="$net.1"
  CAST_TV_IP="$net.2"
  ip netns add "$CAST_NS_VIEWER" && CAST_NAMESPACES+=("$CAST_NS_VIEWER")
  ip netns add "$CAST_NS_TV" && CAST_NAMESPACES+=("$CAST_NS_TV")
  local veth_viewer="vw$tag" veth_tv="tv$tag"
  ip link add "${veth_viewer:0:15}" netns "$CAST_NS_VIEWER" type veth peer name "${veth_tv:0:15}" netns "$CAST_NS_TV" ||
    return 1
  CAST_VIEWER_IF="${veth_viewer:0:15}"
  CAST_TV_IF="${veth_tv:0:15}"
  ip -n "$CAST_NS_VIEWER" addr add "$CAST_VIEWER_IP/24" dev "$CAST_VIEWER_IF"
  ip -n "$CAST_NS_TV" addr add "$CAST_TV_IP/24" dev "$CAST_TV_IF"
  local ns dev
  for ns in "$CAST_NS_VIEWER:$CAST_VIEWER_IF" "$CAST_NS_TV:$CAST_TV_IF"; do
    dev=${ns#*:}; ns=${ns%%:*}
    ip -n "$ns" link set lo up
    ip -n "$ns" link set "$dev" up
    ip -n "$ns" route add 224.0.0.0/4 dev "$dev"
  done
}

cast_viewer() { ip netns exec "$CAST_NS_VIEWER" "$@"; }

# cast_wait_file FILE REGEX SECONDS: waits until a line of FILE matches.
cast_wait_file() {
  local file=$1 regex=$2 seconds=$3
  for _ in $(seq $((seconds * 10))); do
    grep -qE "$regex" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

cast_make_films() {
  CAST_FILMS="$CAST_WORK/films"
  mkdir -p "$CAST_FILMS/hls/v"
  ffmpeg -loglevel error -y -f lavfi -i testsrc=size=352x198:rate=25 -f lavfi -i sine=frequency=440 -t 60 \
    -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart \
    "$CAST_FILMS/film.mp4" || return 1
  head -c 16 /dev/urandom >"$CAST_FILMS/hls/key.bin"
  # The key's address relative to the variant's playlist, as portals write it.
  printf '../key.bin\n%s\n' "$CAST_FILMS/hls/key.bin" >"$CAST_WORK/keyinfo"
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=frequency=660 -t 60 \
    -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest \
    -f hls -hls_time 2 -hls_playlist_type vod -hls_key_info_file "$CAST_WORK/keyinfo" \
    -hls_segment_filename "$CAST_FILMS/hls/v/seg%03d.ts" "$CAST_FILMS/hls/v/index.m3u8" || return 1
  printf '#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=320x180\nv/index.m3u8\n' >"$CAST_FILMS/hls/master.m3u8"
}

cast_serve_portal() {
  local port
  port=$(cast_viewer python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
  CAST_PORTAL="http://127.0.0.1:$port"
  CAST_REFERER="$CAST_PORTAL/watch/42.html"
  CAST_COOKIE="ticket=7d1f00c2"
  CAST_PORTAL_LOG="$CAST_WORK/portal.log"
  : >"$CAST_PORTAL_LOG"
  cast_viewer python3 "${TIVORA_SOURCE_DIR:-$(dirname "${BASH_SOURCE[0]}")/../..}/tests/e2e/cast_portal.py" \
    "$CAST_FILMS" 127.0.0.1 "$port" "$CAST_PORTAL/watch/" "$CAST_COOKIE" "$CAST_PORTAL_LOG" \
    >"$CAST_WORK/portal.out" 2>&1 &
  CAST_PIDS+=($!)
  cast_wait_file "$CAST_WORK/portal.out" '^serving' 10
}

# A TV started again after one vanished needs another port: GUPnP keeps the description it read
# from an address and would take the new TV for the old one.
cast_start_tv() {
  local name=$1 port=${2:-49494}
  CAST_FRAMES="$CAST_WORK/frames"
  rm -rf "$CAST_FRAMES"
  mkdir -p "$CAST_FRAMES"
  CAST_TV_LOG="$CAST_WORK/tv.log"
  : >"$CAST_TV_LOG"
  # gmediarender reads its options in the C locale unless told the charset: a Chinese name needs it.
  CHARSET=UTF-8 ip netns exec "$CAST_NS_TV" gmediarender -I "$CAST_TV_IF" -p "$port" -f "$name" \
    -u "$(cat /proc/sys/kernel/random/uuid)" --gstout-audiopipe "fakesink sync=true" \
    --gstout-videopipe "videorate ! video/x-raw,framerate=2/1 ! videoconvert ! pngenc ! multifilesink sync=true location=$CAST_FRAMES/%05d.png" \
    --logfile "$CAST_TV_LOG" >"$CAST_WORK/tv.out" 2>&1 &
  CAST_TV_PID=$!
  CAST_PIDS+=($CAST_TV_PID)
  cast_wait_file "$CAST_TV_LOG" 'Ready for rendering' 10 || return 1
  CAST_TV_PORT=$(grep -oE 'Registered IP=[0-9.]+ port=[0-9]+' "$CAST_TV_LOG" | head -1 | sed 's/.*port=//')
}

cast_kill_tv() {
  kill -9 "$CAST_TV_PID" 2>/dev/null
  wait "$CAST_TV_PID" 2>/dev/null
}

# The TV's own remote speaks to it from inside; the answer's body is printed. cast_tv_control takes
# the service: AVTransport or RenderingControl.
cast_tv_control() {
  local service=$1 action=$2 args="<InstanceID>0</InstanceID>" pair path
  shift 2
  for pair in "$@"; do args+="<${pair%%=*}>${pair#*=}</${pair%%=*}>"; done
  case $service in
    AVTransport) path=rendertransport1 ;;
    RenderingControl) path=rendercontrol1 ;;
  esac
  ip netns exec "$CAST_NS_TV" curl -s -m 5 -X POST \
    -H 'Content-Type: text/xml; charset="utf-8"' \
    -H "SOAPACTION: \"urn:schemas-upnp-org:service:$service:1#$action\"" \
    --data "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:$action xmlns:u=\"urn:schemas-upnp-org:service:$service:1\">$args</u:$action></s:Body></s:Envelope>" \
    "http://$CAST_TV_IP:$CAST_TV_PORT/upnp/control/$path"
}

cast_tv_remote() { cast_tv_control AVTransport "$@"; }

# One value of the TV's answer: cast_tv_value NAME SERVICE ACTION [ARG=VALUE...]
cast_tv_value() {
  local name=$1
  shift
  cast_tv_control "$@" | sed -n "s:.*<$name>\([^<]*\)</$name>.*:\1:p" | sed 's/&amp;/\&/g'
}

cast_tv_state() { cast_tv_value CurrentTransportState AVTransport GetTransportInfo; }

# The TV's position in whole seconds.
cast_tv_position() {
  cast_tv_value RelTime AVTransport GetPositionInfo | awk -F: '{ printf "%d\n", $1 * 3600 + $2 * 60 + $3 }'
}

cast_tv_uri() { cast_tv_value CurrentURI AVTransport GetMediaInfo; }

# Frames the TV decoded, told by their size (each film has its own), and how many differ.
cast_frames() {
  python3 - "$CAST_FRAMES" "$1" "$2" <<'PY'
import os, struct, sys
folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
n = 0
for name in os.listdir(folder):
    with open(os.path.join(folder, name), "rb") as f:
        head = f.read(24)
    if len(head) == 24 and head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (w, h):
        n += 1
print(n)
PY
}

cast_distinct_frames() {
  python3 - "$CAST_FRAMES" "$1" "$2" <<'PY'
import hashlib, os, struct, sys
folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
seen = set()
for name in os.listdir(folder):
    with open(os.path.join(folder, name), "rb") as f:
        data = f.read()
    if len(data) > 24 and struct.unpack(">II", data[16:24]) == (w, h):
        seen.add(hashlib.sha1(data).hexdigest())
print(len(seen))
PY
}

# The cast room's own remote (cast_drive), steered a command at a time; what it hears goes to
# CAST_DRIVE_LOG. cast_expect waits for a line after the last cast_send.
cast_start_drive() {
  CAST_DRIVE_LOG="$CAST_WORK/drive.log"
  : >"$CAST_DRIVE_LOG"
  mkfifo "$CAST_WORK/drive.in"
  cast_viewer "$CAST_DRIVE" <"$CAST_WORK/drive.in" >>"$CAST_DRIVE_LOG" 2>&1 &
  CAST_PIDS+=($!)
  exec {CAST_DRIVE_FD}>"$CAST_WORK/drive.in"
  CAST_MARK=0
  cast_wait_file "$CAST_DRIVE_LOG" '^ready' 10
}

# A remote that has died makes the write fail, not the test die of SIGPIPE before its clean-up.
cast_send() {
  CAST_MARK=$(wc -l <"$CAST_DRIVE_LOG")
  (trap '' PIPE; echo "$*" >&"$CAST_DRIVE_FD") 2>/dev/null || { echo "cast_drive is gone"; return 1; }
}

# cast_expect REGEX SECONDS: the first line after the mark that matches, printed.
cast_expect() {
  local regex=$1 seconds=$2 line
  for _ in $(seq $((seconds * 10))); do
    line=$(tail -n +$((CAST_MARK + 1)) "$CAST_DRIVE_LOG" | grep -m1 -E "$regex")
    if [ -n "$line" ]; then
      echo "$line"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

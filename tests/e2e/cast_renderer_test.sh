#!/usr/bin/env bash
# The cast room against a real DLNA renderer: gmediarender as the TV in a network namespace of its
# own, the room's remote (cast_drive) in another, the portal's films on the remote's own loopback,
# guarded by the page's Referer and a cookie. What the TV got, decoded and did is read from the
# TV's side: the address it plays, the frames it wrote, its own position and state.
source "$(dirname "${BASH_SOURCE[0]}")/cast_lib.sh"
cast_require
: "${CAST_DRIVE:?the cast_drive program}"

# Gives up at once: what follows would only fail for the same reason.
die() {
  echo "FAIL: $*"
  echo "--- remote:"; cat "$CAST_DRIVE_LOG" 2>/dev/null
  echo "--- portal:"; tail -20 "$CAST_PORTAL_LOG" 2>/dev/null
  echo "--- TV:"; grep -vE 'Registering|^<|^</' "$CAST_TV_LOG" 2>/dev/null | tail -30
  exit 1
}

cast_setup || die "network namespaces"
cast_make_films || die "films"
cast_serve_portal || die "portal"
cast_start_tv "客厅电视" || die "gmediarender did not start"
cast_start_drive || die "cast_drive did not start"

cast_send find
found=$(cast_expect '^renderer ' 15) || die "the TV was not found"
read -r _ tv_id tv_host tv_name <<<"${found% / *}"
[ "$tv_host" = "$CAST_TV_IP" ] || fail "TV found at $tv_host, not $CAST_TV_IP"
[[ "$tv_name" == "客厅电视" ]] || fail "TV's name read as '$tv_name'"

# --- An MP4 that needs the page's Referer and cookie, started where the page was (5 s).
mp4="$CAST_PORTAL/films/film.mp4"
cast_send cast "$tv_id" 5 mp4 "$mp4" "$CAST_REFERER" "$CAST_COOKIE"
cast_expect '^state Playing' 20 >/dev/null || die "the MP4 never played on the TV"
uri=$(cast_tv_uri)
case $uri in
  "http://$CAST_VIEWER_IP:"*) ;;
  *) fail "the TV was given '$uri', not an address of the relay on $CAST_VIEWER_IP" ;;
esac
[ "$(cast_expect '^relay ' 1 | cut -d' ' -f2)" = "$uri" ] || fail "the session's relay address is not the TV's"
wait_for 10 at_least 4 cast_frames 352 198 || fail "no frames of the MP4 (352x198) decoded: $(ls "$CAST_FRAMES" | wc -l) files"
[ "$(cast_distinct_frames 352 198)" -ge 3 ] || fail "the MP4's frames do not change"
wait_for 10 at_least 6 cast_tv_position || fail "the TV did not start near 5 s: at $(cast_tv_position)"
p1=$(cast_tv_position); sleep 2; p2=$(cast_tv_position)
[ "$p2" -gt "$p1" ] || fail "the TV's position does not move ($p1, $p2)"
python3 - "$CAST_PORTAL_LOG" "$CAST_REFERER" "$CAST_COOKIE" <<'PY' || fail "the relay did not fetch as the page"
import json, sys
log, referer, cookie = sys.argv[1:4]
films = [json.loads(l) for l in open(log) if '"/films/film.mp4"' in l]
assert films, "no request for the film"
for r in films:
    assert r["referer"] == referer and cookie in (r["cookie"] or "") and "Tivora-test" in (r["agent"] or ""), r
    assert r["status"] in (200, 206), r
PY

# --- Pause and resume: the TV's own state and clock follow.
cast_send pause
cast_expect '^state Paused' 10 >/dev/null || fail "no Paused after pause"
wait_for 5 state_is PAUSED_PLAYBACK || fail "the TV is $(cast_tv_state), not paused"
p1=$(cast_tv_position); f1=$(cast_frames 352 198); sleep 2; p2=$(cast_tv_position); f2=$(cast_frames 352 198)
[ "$p1" = "$p2" ] || fail "the TV's clock ran while paused ($p1, $p2)"
[ "$f2" -le $((f1 + 1)) ] || fail "the TV kept decoding while paused ($f1, $f2 frames)"
cast_send resume
cast_expect '^state Playing' 10 >/dev/null || fail "no Playing after resume"
wait_for 5 state_is PLAYING || fail "the TV is $(cast_tv_state) after resume"

# --- Seek: the TV goes there, the relay asking the portal for a byte range and passing its 206.
cast_send seek 40
wait_for 10 at_least 40 cast_tv_position || fail "the TV did not seek to 40 s: at $(cast_tv_position)"
grep -q '"range": "bytes=[1-9][0-9]*-[0-9]*", "agent"[^}]*"status": 206' "$CAST_PORTAL_LOG" ||
  grep -qE '"status": 206.*"range": "bytes=[1-9]' "$CAST_PORTAL_LOG" ||
  python3 - "$CAST_PORTAL_LOG" <<'PY' || fail "no byte range asked of the portal after the seek"
import json, sys
assert any(json.loads(l)["status"] == 206 and not json.loads(l)["range"].startswith("bytes=0-")
           for l in open(sys.argv[1]) if '"range": "bytes=' in l)
PY

# --- The TV's own remote pauses and plays: the remote follows.
cast_send noop
cast_tv_remote Pause >/dev/null
cast_expect '^state Paused' 10 >/dev/null || fail "the TV's own pause was not noticed"
cast_send noop
cast_tv_remote Play Speed=1 >/dev/null
cast_expect '^state Playing' 10 >/dev/null || fail "the TV's own play was not noticed"

# --- Volume, as the TV's own RenderingControl has it.
cast_send volume 30
cast_expect '^volume 1 30' 10 >/dev/null || fail "no volume 30 reported"
[ "$(cast_tv_value CurrentVolume RenderingControl GetVolume Channel=Master)" = 30 ] ||
  fail "the TV's volume is $(cast_tv_value CurrentVolume RenderingControl GetVolume Channel=Master), not 30"

# --- The relay answers only the TV, only the cast's paths. A second address inside the TV's
# namespace stands for another machine of the network.
ip -n "$CAST_NS_TV" addr add "${CAST_TV_IP%.*}.3/24" dev "$CAST_TV_IF"
code() { ip netns exec "$CAST_NS_TV" curl -s -o /dev/null -m 5 -w '%{http_code}' "$@"; }
[ "$(code -r 0-99 "$uri")" = 206 ] || fail "the TV's own range request through the relay: $(code -r 0-99 "$uri")"
[ "$(code --interface "${CAST_TV_IP%.*}.3" "$uri")" = 403 ] || fail "another machine was not refused"
relay_base=${uri%/*/*/*}
[ "$(code "$relay_base/00000000000000000000000000000000/0/film.mp4")" = 403 ] || fail "another path was not refused"
[ "$(code "$relay_base/http://127.0.0.1/")" = 403 ] || fail "an address as a path was not refused"
headers=$(ip netns exec "$CAST_NS_TV" curl -s -m 5 -I "$uri" | tr -d '\r')
grep -q '^HTTP/1.1 200' <<<"$headers" || fail "HEAD through the relay: $headers"
grep -qi '^transferMode.dlna.org: Streaming' <<<"$headers" || fail "no DLNA transfer mode: $headers"
grep -qi '^contentFeatures.dlna.org: DLNA.ORG_OP=01' <<<"$headers" || fail "no DLNA features: $headers"
grep -qi "^Content-Length: $(stat -c %s "$CAST_FILMS/film.mp4")" <<<"$headers" || fail "HEAD without the film's length: $headers"

# --- The TV's own remote stops it: the cast ends, said to be the TV's doing, with its position.
cast_send noop
cast_tv_remote Stop >/dev/null
ended=$(cast_expect '^state Ended' 10) || fail "the TV's own stop was not noticed"
[[ "$ended" == *"tv=1"* ]] || fail "the TV's stop not told as the TV's: $ended"
pos=$(sed 's/.*pos=\([0-9]*\).*/\1/' <<<"$ended")
[ "${pos:-0}" -ge 40 ] || fail "the TV's stop gave position '$pos', not where it was (40 s or more)"
[ "$(code "$uri")" = 000 ] || fail "the relay still answers after the cast ended"

# --- HLS: a master playlist, a relative variant, an AES-128 key and segments, all guarded.
before=$(wc -l <"$CAST_PORTAL_LOG")
cast_send cast "$tv_id" 0 hls "$CAST_PORTAL/films/hls/master.m3u8" "$CAST_REFERER" "$CAST_COOKIE"
cast_expect '^state Playing' 25 >/dev/null || die "the HLS film never played on the TV"
wait_for 10 at_least 4 cast_frames 320 180 || fail "no frames of the HLS film (320x180) decoded"
[ "$(cast_distinct_frames 320 180)" -ge 3 ] || fail "the HLS film's frames do not change"
hls_uri=$(cast_tv_uri)
[[ "$hls_uri" == "http://$CAST_VIEWER_IP:"*"/master.m3u8" ]] || fail "the TV was given '$hls_uri' for the HLS film"
[ "$hls_uri" != "$uri" ] || fail "a new cast kept the old path"
python3 - "$CAST_PORTAL_LOG" "$before" "$CAST_COOKIE" <<'PY' || fail "the HLS film's parts did not all come through the relay as the page"
import json, sys
log, before, cookie = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = [json.loads(l) for l in open(log)][before:]
paths = {r["path"] for r in lines if r["status"] == 200}
for want in ("/films/hls/master.m3u8", "/films/hls/v/index.m3u8", "/films/hls/key.bin", "/films/hls/v/seg000.ts"):
    assert want in paths, (want, sorted(paths))
assert all(cookie in (r["cookie"] or "") for r in lines), "a request without the cookie"
PY
# --- The page's cookies are the portal's: a variant on another host (a CDN on 127.0.0.2, serving
# without them) never gets them, and gets the page's site as Referer, as the page's player would.
cdn_port=$(cast_viewer python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.2', 0)); print(s.getsockname()[1])")
cdn_log="$CAST_WORK/cdn.log"
cast_viewer python3 "$TIVORA_SOURCE_DIR/tests/e2e/cast_portal.py" "$CAST_FILMS" 127.0.0.2 "$cdn_port" "$CAST_PORTAL/watch/" \
  "$CAST_COOKIE" "$cdn_log" >"$CAST_WORK/cdn.out" 2>&1 &
CAST_PIDS+=($!)
cast_wait_file "$CAST_WORK/cdn.out" '^serving' 10 || die "the CDN did not start"
printf '#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nhttp://127.0.0.2:%s/open/hls/v/index.m3u8\n' "$cdn_port" \
  >"$CAST_FILMS/hls/cdn.m3u8"
cast_send cast "$tv_id" 0 hls "$CAST_PORTAL/films/hls/cdn.m3u8" "$CAST_REFERER" "$CAST_COOKIE"
cast_expect '^state Playing' 25 >/dev/null || fail "the HLS film from another host never played"
python3 - "$cdn_log" "$CAST_PORTAL/" <<'PY' || fail "the CDN was not asked as the page would"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert any(r["path"].endswith(".ts") and r["status"] == 200 for r in lines), lines
assert all(r["cookie"] is None and r["referer"] == sys.argv[2] for r in lines), lines
PY

cast_send stop
cast_expect '^stopped' 10 >/dev/null || fail "stop was not answered"
grep -q '^state Ended tv=0' "$CAST_DRIVE_LOG" || fail "stop did not end the cast as the viewer's"
wait_for 5 state_is STOPPED || fail "the TV is $(cast_tv_state) after stop"
[ "$(code "$hls_uri")" = 000 ] || fail "the relay still listens after stop"

# --- Refusals: the portal refuses the film (no cookie); the address expires once the TV asks for
# it (the portal lets the first look through, then refuses). gmediarender says PLAYING for a
# stream it got 403 for: the remote must not believe it.
cast_send cast "$tv_id" 0 mp4 "$mp4" "$CAST_REFERER" -
failed=$(cast_expect '^state Failed' 15) || fail "a film the portal refuses did not fail"
[[ "$failed" == *"HTTP 403"* ]] || fail "the portal's refusal not told: $failed"
cast_send cast "$tv_id" 0 mp4 "$CAST_PORTAL/once/film.mp4" "$CAST_REFERER" "$CAST_COOKIE"
failed=$(cast_expect '^state (Failed|Playing)' 25) || fail "an address that expired did not fail"
[[ "$failed" == "state Failed"*"HTTP 403"* ]] || fail "an expired address: $failed"

# --- A TV that does not answer (its process stopped): the cast fails within the answer time.
kill -STOP "$CAST_TV_PID"
cast_send cast "$tv_id" 0 mp4 "$mp4" "$CAST_REFERER" "$CAST_COOKIE"
failed=$(cast_expect '^state Failed' 16) || fail "a TV that does not answer was waited for"
[[ "$failed" == *"10 秒"* ]] || fail "a TV that does not answer: $failed"
kill -CONT "$CAST_TV_PID"

# --- The TV vanishes without a word while it plays.
cast_send cast "$tv_id" 0 mp4 "$mp4" "$CAST_REFERER" "$CAST_COOKIE"
cast_expect '^state Playing' 20 >/dev/null || die "the MP4 did not play again"
cast_kill_tv
failed=$(cast_expect '^state Failed' 20) || fail "the TV's vanishing was not noticed"
[[ "$failed" == *"电视"* ]] || fail "the TV's vanishing not told: $failed"

# --- A TV that leaves the network as it should (byebye) while it plays: a new one appears, is
# cast to, and is ended; the finder forgets it.
cast_send noop
cast_start_tv "卧室电视" 49700 || die "gmediarender did not start again"
found=$(cast_expect '^renderer .*卧室电视' 15) || die "the new TV was not found"
read -r _ tv_id _ <<<"$found"
cast_send cast "$tv_id" 0 mp4 "$mp4" "$CAST_REFERER" "$CAST_COOKIE"
cast_expect '^state Playing' 20 >/dev/null || die "the MP4 did not play on the new TV"
kill -TERM "$CAST_TV_PID"
failed=$(cast_expect '^state Failed' 10) || fail "the TV's leaving was not noticed"
[[ "$failed" == *"离开网络"* ]] || fail "the TV's leaving not told: $failed"
cast_expect "^removed $tv_id" 5 >/dev/null || fail "the finder kept a TV that left"

cast_send quit
if [ "$failures" -gt 0 ]; then
  echo "--- remote:"; cat "$CAST_DRIVE_LOG"
  exit 1
fi
echo "PASS"

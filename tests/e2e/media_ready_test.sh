#!/usr/bin/env bash
# The web process readies GStreamer as it starts, not when a page first makes a <video>: on a fresh
# profile, a home page without any video still leaves GStreamer's plugin registry behind. A film
# then plays in the same sandboxed process.
source "$(dirname "$0")/lib.sh"

# A home page without video that moves on to a film once the test puts go.txt in place.
portal="$E2E_TMP/portal"
mkdir "$portal"
ln -s "$TIVORA_PORTAL_ROOT"/* "$portal/"
rm "$portal/index.html"
cat >"$portal/index.html" <<'PAGE'
<!DOCTYPE html><meta charset="utf-8"><title>无视频</title><p>首页
<script>
setInterval(() => fetch("go.txt", {cache: "no-store"}).then((r) => { if (r.ok) location.href = "play/film1.html"; }), 200);
</script>
PAGE
TIVORA_PORTAL_ROOT=$portal start_portal

registry_written() { compgen -G "$E2E_TMP/cache/gstreamer-1.0/registry.*.bin"; }
registry_written && fail "the profile is not fresh: a registry is there before the start"
start_viewer
wait_window "$VIEWER_PID" "$MAIN_TITLE" >/dev/null || fail "the main window did not appear"
wait_for 60 grep -q "^GET /go.txt" "$REQUEST_LOG" || fail "the home page did not run"
wait_for 60 registry_written || fail "no GStreamer registry after 60 s on a page without video"

echo go >"$portal/go.txt"
wait_for 60 grep -q "^GET /beacon/playing/film1?" "$REQUEST_LOG" ||
  fail "the film did not play after GStreamer was readied: $(grep -E 'film1|media' "$REQUEST_LOG" | tr '\n' ' ')"

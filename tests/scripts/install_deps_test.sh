#!/usr/bin/env bash
# scripts/install-deps run twice at once: the second waits for the first's lock, which is in a folder
# only its user can write and never opened through a link; and the check of third_party/node_modules
# finds a package missing or at another version whatever the stamp says.
set -euo pipefail
root=${1:?usage: install_deps_test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- The check against the lock. ---
mkdir -p "$work/tree/node_modules/a" "$work/tree/node_modules/b"
cat >"$work/tree/package-lock.json" <<'JSON'
{"lockfileVersion": 3, "packages": {
  "": {"dependencies": {"a": "1.0.0", "b": "2.0.0"}},
  "node_modules/a": {"version": "1.0.0"},
  "node_modules/b": {"version": "2.0.0"},
  "node_modules/other-platform": {"version": "1.0.0", "optional": true}}}
JSON
echo '{"version": "1.0.0"}' >"$work/tree/node_modules/a/package.json"
whole() { "$root/scripts/node-modules-whole" "$work/tree" 2>/dev/null; }
whole && fail "b missing, yet whole"
echo '{"version": "2.0.1"}' >"$work/tree/node_modules/b/package.json"
whole && fail "b at another version, yet whole"
echo '{"version": "2.0.0"}' >"$work/tree/node_modules/b/package.json"
whole || fail "every package in place, yet not whole"
"$root/scripts/node-modules-whole" "$work/nowhere" 2>/dev/null && fail "no lock, yet whole"

# --- One run at a time: with the lock held, a second run waits for it before anything else. ---
# waits_for LOCK ENV...: whether install-deps, run with the environment given, waits while LOCK is held.
waits_for() {
  local lock=$1 run waiting=no
  shift
  (
    exec 9<>"$lock"
    flock 9
    env "$@" "$root/scripts/install-deps" >/dev/null 2>&1 &
    run=$!
    for _ in $(seq 300); do
      if pgrep -P "$run" -x flock >/dev/null; then waiting=yes; break; fi
      kill -0 "$run" 2>/dev/null || break
      sleep 0.1
    done
    kill "$run" 2>/dev/null || true
    pkill -P "$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true
    [ "$waiting" = yes ]
  )
}
mkdir -m 700 "$work/run"
waits_for "$work/run/tivora-install-deps.lock" XDG_RUNTIME_DIR="$work/run" || fail "install-deps did not wait for the lock"

# --- The lock is never where others can write, nor opened through a link. ---
echo "someone else's" >"$work/victim"
mkdir -m 1777 "$work/shared"
ln -s "$work/victim" "$work/shared/tivora-install-deps.lock"
mkdir -p "$work/home"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p -m 700 /run/tivora
  fallback=/run/tivora/tivora-install-deps.lock
else
  mkdir -p -m 700 "$work/home/.cache/tivora"
  fallback=$work/home/.cache/tivora/tivora-install-deps.lock
fi
waits_for "$fallback" -u XDG_CACHE_HOME XDG_RUNTIME_DIR="$work/shared" HOME="$work/home" ||
  fail "with a runtime folder others can write, install-deps did not take its own private lock"
mkdir -m 700 "$work/linked"
ln -s "$work/victim" "$work/linked/tivora-install-deps.lock"
XDG_RUNTIME_DIR="$work/linked" "$root/scripts/install-deps" >/dev/null 2>&1 && fail "a link as the lock was taken"
[ "$(cat "$work/victim")" = "someone else's" ] || fail "the file a link points at was written: $(cat "$work/victim")"
echo PASS

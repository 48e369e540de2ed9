#!/usr/bin/env bash
# scripts/install-deps run twice at once: the second waits for the first's lock; and the check of
# third_party/node_modules finds a package missing or at another version whatever the stamp says.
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
exec 9>"$work/tivora-install-deps.lock"
flock 9
TMPDIR="$work" "$root/scripts/install-deps" >/dev/null 2>&1 &
run=$!
waiting=no
for _ in $(seq 300); do
  if pgrep -P "$run" -x flock >/dev/null; then waiting=yes; break; fi
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
kill "$run" 2>/dev/null || true
pkill -P "$run" 2>/dev/null || true
wait "$run" 2>/dev/null || true
[ "$waiting" = yes ] || fail "install-deps did not wait for the lock"
echo PASS

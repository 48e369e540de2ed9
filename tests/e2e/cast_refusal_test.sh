#!/usr/bin/env bash
# Runs cast_refusal (a TV of the test's own that refuses) on the loopback of a network namespace
# made for the run, so that its SSDP stays there.
if [ "$(id -u)" -ne 0 ]; then echo "SKIP: needs root for a network namespace of its own"; exit 77; fi
: "${CAST_REFUSAL:?the cast_refusal program}"
unshare -n true 2>/dev/null || { echo "SKIP: cannot make network namespaces here"; exit 77; }
exec unshare -n bash -c 'ip link set lo up && ip link set lo multicast on && exec "$CAST_REFUSAL"'

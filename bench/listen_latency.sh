#!/usr/bin/env bash
# Latency of `p03 listen` on a virtual null-modem cable (a socat pty pair): from the write of a frame
# into one end to its line on listen's standard output, over FRAMES frames (default 200) at random
# gaps. Prints p50, p99 and max.
# usage: bench/listen_latency.sh [BUILD_DIR] [FRAMES]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${P03_BUILD_DIR:-$root/build}}"
frames="${2:-200}"
driver="$build/bench/listen_latency"
p03="$build/cli/p03"
[ -x "$driver" ] && [ -x "$p03" ] || { echo "build first: cmake --build build --target listen_latency p03" >&2; exit 2; }
command -v socat >/dev/null || { echo "socat is needed" >&2; exit 2; }

dir="$(mktemp -d "${TMPDIR:-/tmp}/p03-latency.XXXXXX")"
socat_pid=""
cleanup() {
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

socat -d -d "pty,raw,echo=0,link=$dir/A" "pty,raw,echo=0,link=$dir/B" 2>"$dir/socat.log" &
socat_pid=$!
for _ in $(seq 100); do
  grep -q "starting data transfer loop" "$dir/socat.log" 2>/dev/null && [ -e "$dir/A" ] && [ -e "$dir/B" ] && break
  sleep 0.1
done
[ -e "$dir/A" ] && [ -e "$dir/B" ] || { echo "socat did not come up:" >&2; cat "$dir/socat.log" >&2; exit 1; }

"$driver" "$p03" "$dir/A" "$dir/B" "$frames"

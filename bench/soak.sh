#!/usr/bin/env bash
# Soak on a virtual null-modem cable (a socat pty pair): random bytes mixed with valid frames are
# written into one end as fast as the pty takes them, for SECONDS (default 600), while
#  1. Kestavo's window (offscreen, in the driver's process) reads the other end: every valid frame
#     decoded right, a click answered within 1 s, at most one error box open, memory flat;
#  2. then `p03 listen --json` does the same as a process: frames decoded right, its memory and CPU.
# One after the other, each on a fresh pair. Exit status 1 when a check failed.
# usage: bench/soak.sh [SECONDS] [kestavo|listen|both]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${P03_BUILD_DIR:-$root/build}"
seconds="${1:-600}"
which="${2:-both}"
driver="$build/bench/soak_driver"
p03="$build/cli/p03"
[ -x "$driver" ] && [ -x "$p03" ] || { echo "build first: cmake --build build --target soak_driver p03" >&2; exit 2; }
command -v socat >/dev/null || { echo "socat is needed" >&2; exit 2; }

dir="$(mktemp -d "${TMPDIR:-/tmp}/p03-soak.XXXXXX")"
socat_pid=""
stop_socat() {
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
    socat_pid=""
  fi
}
trap 'stop_socat; rm -rf "$dir"' EXIT

start_socat() {
  rm -f "$dir/A" "$dir/B"
  socat -d -d "pty,raw,echo=0,link=$dir/A" "pty,raw,echo=0,link=$dir/B" 2>"$dir/socat.log" &
  socat_pid=$!
  for _ in $(seq 100); do
    grep -q "starting data transfer loop" "$dir/socat.log" 2>/dev/null && [ -e "$dir/A" ] && [ -e "$dir/B" ] && return 0
    sleep 0.1
  done
  echo "socat did not come up:" >&2
  cat "$dir/socat.log" >&2
  exit 1
}

status=0
if [ "$which" = kestavo ] || [ "$which" = both ]; then
  echo "== Kestavo's window, ${seconds} s"
  start_socat
  QT_QPA_PLATFORM=offscreen "$driver" kestavo "$seconds" "$dir/A" "$dir/B" || status=1
  stop_socat
  echo
fi
if [ "$which" = listen ] || [ "$which" = both ]; then
  echo "== p03 listen, ${seconds} s"
  start_socat
  "$driver" listen "$seconds" "$dir/A" "$dir/B" "$p03" || status=1
  stop_socat
fi
exit $status

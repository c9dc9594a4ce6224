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
# shellcheck source=bench/virtual_cable.sh
. "$root/bench/virtual_cable.sh"

dir="$(mktemp -d "${TMPDIR:-/tmp}/p03-soak.XXXXXX")"
trap 'cable_stop; rm -rf "$dir"' EXIT

status=0
if [ "$which" = kestavo ] || [ "$which" = both ]; then
  echo "== Kestavo's window, ${seconds} s"
  cable_start "$dir"
  QT_QPA_PLATFORM=offscreen "$driver" kestavo "$seconds" "$dir/A" "$dir/B" || status=1
  cable_stop
  echo
fi
if [ "$which" = listen ] || [ "$which" = both ]; then
  echo "== p03 listen, ${seconds} s"
  cable_start "$dir"
  "$driver" listen "$seconds" "$dir/A" "$dir/B" "$p03" || status=1
  cable_stop
fi
exit $status

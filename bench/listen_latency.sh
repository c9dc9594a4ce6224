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
# shellcheck source=bench/virtual_cable.sh
. "$root/bench/virtual_cable.sh"

dir="$(mktemp -d "${TMPDIR:-/tmp}/p03-latency.XXXXXX")"
trap 'cable_stop; rm -rf "$dir"' EXIT
cable_start "$dir"

"$driver" "$p03" "$dir/A" "$dir/B" "$frames"

#!/usr/bin/env bash
# p03 listen reading four virtual cables (socat pty pairs) at once:
#  1. each cable fed by `p03 send --count 0 --interval 0` for SECONDS: frames per second per port,
#     every frame sent decoded right, and the CPU listen used;
#  2. the latency from the write of a frame to its record, frames at random gaps into the four
#     cables in turn (bench/listen_latency), p50 and p99 (goal: p99 <= 5 ms).
# A pty ignores the baud rate: the cables run as fast as the machine moves the bytes.
# usage: bench/listen_ports.sh [BUILD_DIR] [SECONDS] [FRAMES]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${P03_BUILD_DIR:-$root/build}}"
seconds="${2:-10}"
frames="${3:-400}"
p03="$build/cli/p03"
driver="$build/bench/listen_latency"
[ -x "$p03" ] && [ -x "$driver" ] || { echo "build first: cmake --build build --target p03 listen_latency" >&2; exit 2; }
command -v socat >/dev/null || { echo "socat is needed" >&2; exit 2; }
# shellcheck source=bench/virtual_cable.sh
. "$root/bench/virtual_cable.sh"  # for cable_wait_reading: four cables are started here
ports=4

dir="$(mktemp -d "${TMPDIR:-/tmp}/p03-ports.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

for i in $(seq $ports); do
  mkdir "$dir/$i"
  socat -d -d "pty,raw,echo=0,link=$dir/$i/A" "pty,raw,echo=0,link=$dir/$i/B" 2>"$dir/$i/socat.log" &
  pids+=($!)
done
for i in $(seq $ports); do
  for _ in $(seq 100); do
    grep -q "starting data transfer loop" "$dir/$i/socat.log" 2>/dev/null && [ -e "$dir/$i/B" ] && break
    sleep 0.1
  done
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"

echo "== $ports ports, each fed back to back by p03 send for ${seconds} s, into one p03 listen --format csv"
args=()
for i in $(seq $ports); do args+=(--port "$dir/$i/B"); done
"$p03" listen "${args[@]}" --format csv >"$dir/listen.csv" 2>"$dir/listen.err" &
listen=$!
pids+=($listen)
for i in $(seq $ports); do
  cable_wait_reading "$listen" "$dir/$i/B"
done
sleep 0.2
senders=()
for i in $(seq $ports); do
  "$p03" send --port "$dir/$i/A" --count 0 --interval 0 --verbose --net --weight 012,34 --checksum 2>"$dir/$i/send.err" &
  senders+=($!)
  pids+=($!)
done
l0=$(cpu_ticks "$listen")
sleep "$seconds"
l1=$(cpu_ticks "$listen")
for pid in "${senders[@]}"; do kill -TERM "$pid"; done
for pid in "${senders[@]}"; do wait "$pid" || true; done
prev=-1
while [ "$(wc -l <"$dir/listen.csv")" != "$prev" ]; do prev="$(wc -l <"$dir/listen.csv")"; sleep 0.5; done
kill -INT "$listen"
wait "$listen" || true
status=0
for i in $(seq $ports); do
  sent="$(sed -n 's/^p03 send: \([0-9]*\) frames sent$/\1/p' "$dir/$i/send.err")"
  got="$(grep -c ",$dir/$i/B,12.34,,true,true,false,0,true,"$'\r'"\$" "$dir/listen.csv" || true)"
  printf 'port %d: %s frames sent, %s decoded right: %d frames/s\n' "$i" "${sent:-?}" "$got" $(( got / seconds ))
  [ "${sent:-x}" = "$got" ] || status=1
done
awk -v a="$l0" -v b="$l1" -v hz="$hz" -v s="$seconds" 'BEGIN {
  printf "listen CPU: %.1f %% of one core\n", (b-a)*100/hz/s }'
grep -v ": frames " "$dir/listen.err" || true
[ "$status" -eq 0 ] || echo "FAIL: frames were lost or decoded wrong" >&2

echo
echo "== latency with $ports ports read at once: $frames frames at random gaps, into the cables in turn"
latency_args=("$dir/1/A" "$dir/1/B" "$frames")
for i in $(seq 2 $ports); do latency_args+=("$dir/$i/A" "$dir/$i/B"); done
"$driver" "$p03" "${latency_args[@]}" || status=1
exit $status

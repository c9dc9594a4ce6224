#!/usr/bin/env bash
# A day of a 9600-baud indicator through p03 listen, fed as fast as a virtual cable takes it:
# FRAMES frames (default 4 000 000; 18-byte frames at 9600 7E1 are 53 a second, 4.6 million a day)
# of the standard dialect with their checksum, from `p03 send` into `p03 listen --json` with what a
# long run takes (--reconnect, --stale, --dialect auto). Every frame must come out right; listen's
# RSS is read before the first frame, every 2 s, and at the end.
# usage: bench/listen_day.sh [path/to/p03] [FRAMES]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
p03="${1:-$root/build/cli/p03}"
frames="${2:-4000000}"
[ -x "$p03" ] || { echo "no p03 at $p03 (build first: ./run build)" >&2; exit 2; }
# shellcheck source=bench/virtual_cable.sh
. "$root/bench/virtual_cable.sh"

dir="$(mktemp -d "${TMPDIR:-/tmp}/p03-day.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  cable_stop
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
cable_start "$dir"

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

line=(--baud 9600 --line 7E1)
mkfifo "$dir/out"
grep -c '"weight_formatted":"12.34",.*"unit":"kg","checksum_ok":true,"error":null,"value":12.34,' <"$dir/out" >"$dir/right" &
counter=$!
pids+=($counter)
"$p03" listen --port "$dir/B" "${line[@]}" --json --decimal . --dialect auto --reconnect --stale 5 \
  >"$dir/out" 2>"$dir/listen.err" &
listen=$!
pids+=($listen)
cable_wait_reading "$listen" "$dir/B"
sleep 0.5
start_rss="$(rss "$listen")"
echo "== $frames frames into p03 listen; RSS before the first frame: $start_rss KiB"
t0=$(date +%s)
"$p03" send --port "$dir/A" "${line[@]}" --dialect standard --weight 012,34 --checksum --count "$frames" --interval 0 \
  2>"$dir/send.err" &
send=$!
pids+=($send)
max="$start_rss"
first=""
while kill -0 "$send" 2>/dev/null; do
  sleep 2
  r="$(rss "$listen")"
  [ -n "$first" ] || first="$r"
  [ "$r" -gt "$max" ] && max="$r"
  printf '%6d s  RSS %6d KiB\n' $(( $(date +%s) - t0 )) "$r"
done
wait "$send" || true
t1=$(date +%s)
# What is still on its way is read; then the end, as a user ends it.
sleep 2
end_rss="$(rss "$listen")"
kill -INT "$listen"
wait "$listen" && rc=0 || rc=$?
wait "$counter" || true
echo "sent in $(( t1 - t0 )) s; listen exit $rc"
echo "RSS: before the first frame $start_rss KiB, first sample ${first:-?} KiB, at the end $end_rss KiB, max $max KiB"
echo "frames decoded right: $(cat "$dir/right") of $frames"
cat "$dir/listen.err"
[ "$rc" -eq 0 ] && [ "$(cat "$dir/right")" = "$frames" ]

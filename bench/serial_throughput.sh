#!/usr/bin/env bash
# Serial benchmarks on a virtual null-modem cable (a socat pty pair):
#  1. `p03 send --count 0 --interval 0` into `p03 listen` for SECONDS: frames sent must equal frames
#     decoded, every one right. A pty ignores the baud rate, so this runs far above a real line.
#  2. CPU used by an open, idle port over SECONDS (`p03 listen` with nothing arriving).
# usage: bench/serial_throughput.sh [path/to/p03] [SECONDS]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
p03="${1:-$root/build/cli/p03}"
seconds="${2:-10}"
[ -x "$p03" ] || { echo "no p03 at $p03 (build first: ./run build)" >&2; exit 2; }
# shellcheck source=bench/virtual_cable.sh
. "$root/bench/virtual_cable.sh"

dir="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  cable_stop
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
cable_start "$dir"

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"
# Times the process was scheduled in (voluntary + involuntary context switches).
cpu_wakeups() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$1/status"; }

frame_opts=(--display 3 --net --weight 012,34 --tare 000100 --checksum)

echo "== throughput: p03 send --count 0 --interval 0 into p03 listen for ${seconds} s"
"$p03" listen --port "$dir/B" --json --decimal , >"$dir/listen.out" 2>"$dir/listen.err" &
listen=$!
pids+=($listen)
cable_wait_reading "$listen" "$dir/B"
"$p03" send --port "$dir/A" --count 0 --interval 0 --verbose "${frame_opts[@]}" 2>"$dir/send.err" &
send=$!
pids+=($send)
l0=$(cpu_ticks "$listen"); s0=$(cpu_ticks "$send")
sleep "$seconds"
l1=$(cpu_ticks "$listen"); s1=$(cpu_ticks "$send")
kill -TERM "$send"
wait "$send" && send_rc=0 || send_rc=$?
# Let listen decode what is still on its way, then end it the way a user would.
prev=-1
while [ "$(wc -l <"$dir/listen.out")" != "$prev" ]; do prev="$(wc -l <"$dir/listen.out")"; sleep 0.5; done
kill -INT "$listen"
wait "$listen" && listen_rc=0 || listen_rc=$?

sent="$(sed -n 's/^p03 send: \([0-9]*\) frames sent$/\1/p' "$dir/send.err")"
decoded="$(wc -l <"$dir/listen.out")"
right="$(grep -c '"net":true,.*"weight":"001234","weight_formatted":"12,34","tare":"000100","error":null,"value":12.34,' "$dir/listen.out" || true)"
wrong=$((decoded - right))
echo "send exit $send_rc, listen exit $listen_rc"
echo "frames sent:    ${sent:-?}"
echo "frames decoded: $decoded (right: $right, wrong: $wrong)"
echo "rate:           $(( ${sent:-0} / seconds )) frames/s (a 4800-baud line carries about 24)"
awk -v a="$s0" -v b="$s1" -v c="$l0" -v d="$l1" -v hz="$hz" -v s="$seconds" 'BEGIN {
  printf "CPU meanwhile:  send %.1f %%, listen %.1f %% of one core\n", (b-a)*100/hz/s, (d-c)*100/hz/s }'
if [ -s "$dir/send.err" ] && grep -qv 'frames sent$' "$dir/send.err"; then cat "$dir/send.err"; fi
[ -s "$dir/listen.err" ] && cat "$dir/listen.err"
status=0
if [ "${sent:-x}" != "$decoded" ] || [ "$wrong" -ne 0 ] || [ "$send_rc" -ne 0 ] || [ "$listen_rc" -ne 0 ]; then
  echo "FAIL: frames were lost or decoded wrong" >&2
  status=1
fi

echo
echo "== idle: CPU of p03 listen with the port open and nothing arriving, over ${seconds} s"
"$p03" listen --port "$dir/B" >/dev/null 2>&1 &
idle=$!
pids+=($idle)
cable_wait_reading "$idle" "$dir/B"
sleep 1
# schedstat counts CPU time in nanoseconds (the stat ticks are only 1/100 s).
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
i0=$(cpu_ns "$idle"); w0=$(cpu_wakeups "$idle"); t0=$(date +%s.%N)
sleep "$seconds"
i1=$(cpu_ns "$idle"); w1=$(cpu_wakeups "$idle"); t1=$(date +%s.%N)
kill -INT "$idle"; wait "$idle" || true
awk -v a="$i0" -v b="$i1" -v w0="$w0" -v w1="$w1" -v t0="$t0" -v t1="$t1" 'BEGIN {
  pct = (b-a)/1e7/(t1-t0)
  printf "idle CPU: %.1f ms in %.1f s = %.3f %% of one core (target <= 0.5 %%), %.0f wake-ups/s\n", (b-a)/1e6, t1-t0, pct, (w1-w0)/(t1-t0)
  exit pct > 0.5 }' || { echo "FAIL: idle CPU above target" >&2; status=1; }
exit $status

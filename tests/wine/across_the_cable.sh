#!/usr/bin/env bash
# Linux's p03 and the Windows programs on the two ends of one socat pair, the Windows end as COM1
# of a Wine prefix of the test's own:
#   across_the_cable.sh CASE LINUX_P03 WINDOWS_BUILD
# CASE: simulate-to-listen  Linux p03 simulate feeds Windows p03.exe listen --json (and both ends
#                           end with their counts when asked to, Ctrl-C for the Windows one)
#       send-to-listen      Windows p03.exe send, Linux p03 listen --json
#       pondrel-to-listen   Pondrel's window (clicks, under Wine) sends, Linux p03 listen reads
#       send-to-kestavo     Linux p03 send, Kestavo's window (clicks, under Wine) reads
#       tcp                 no cable: Linux p03 simulate --tcp read by p03.exe listen tcp://, and
#                           p03.exe simulate --tcp read by Linux p03 listen tcp://
#       tcp-unreachable     no cable: p03.exe listen tcp:// to a refused port and to a name not
#                           found says why and ends with 1 at once; with --reconnect it tries
#                           again until Linux p03 simulate --tcp starts there, and reads it
#       decode-same         no cable: p03.exe decode and encode give byte for byte what Linux's give,
#                           on every file of the fuzz corpus, whole and in small deliveries
# The records are compared with what Linux's p03 decode makes of the same frames.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=wine_common.sh
. "$here/wine_common.sh"
# shellcheck source=../../bench/virtual_cable.sh
. "$here/../../bench/virtual_cable.sh"

case_name="$1" p03="$2" wbuild="$3"
P03_WINE_WORK="$(mktemp -d "${TMPDIR:-/tmp}/p03-across.XXXXXX")"
work="$P03_WINE_WORK"
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wine_cleanup
}
trap finish EXIT
trap 'exit 130' INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

# The JSON records as decode writes them: listen's own fields (when, where, and what it reckons
# from the same fields) left out.
records() {
  /usr/bin/python3 -c '
import json, sys
for line in sys.stdin:
    line = line.strip()
    if not line.startswith("{"):
        continue
    r = json.loads(line)
    for k in ("time", "timestamp", "ts", "port", "source", "elapsed_ms", "checksum_ok", "stable", "value",
              "tare_value"):
        r.pop(k, None)
    print(json.dumps(r, sort_keys=True))
'
}

# What Linux's p03 decode makes of COUNT frames of the given encode options.
expected() {
  local count="$1"
  shift
  local i
  for i in $(seq "$count"); do "$p03" encode "$@"; done | "$p03" decode --json --decimal . | records
}

if [ "$case_name" = decode-same ]; then
  wine_prefix || fail "no Wine prefix"
  IFS=: read -r -a dll_dirs <<<"${P03_WINE_DLL_PATH:-}"
  export WINEPATH="$(wine_dll_path "${dll_dirs[@]}")"
  corpus="$here/../../fuzz/corpus"
  n=0
  for file in "$corpus"/receive_logic/* "$corpus"/decoder/*; do
    for options in "" "--chunk 3" "--json" "--json --chunk 1"; do
      # shellcheck disable=SC2086
      cmp -s <("$p03" decode --decimal , $options <"$file") <(wine "$wbuild/cli/p03.exe" decode --decimal , $options <"$file") ||
        fail "decode $options of $file differs"
      n=$((n + 1))
    done
  done
  for options in "" "--net --checksum --weight 012,34" "--display 5 --increment 2 --negative --motion --tare 000042" \
    "--overload --print-key --expanded --swa-parity --swb-parity --swc-parity --auto-zero"; do
    # shellcheck disable=SC2086
    cmp -s <("$p03" encode $options) <(wine "$wbuild/cli/p03.exe" encode $options) || fail "encode $options differs"
    n=$((n + 1))
  done
  echo "decode-same: $n outputs alike: passed"
  exit 0
fi

if [ "$case_name" = tcp ]; then
  wine_prefix || fail "no Wine prefix"
  IFS=: read -r -a dll_dirs <<<"${P03_WINE_DLL_PATH:-}"
  export WINEPATH="$(wine_dll_path "${dll_dirs[@]}")"
  wp03="$wbuild/cli/p03.exe"
  # READY tcp HOST:PORT, once the simulator listens.
  ready() {
    local _ where
    for _ in $(seq 200); do
      where="$(awk '/^READY tcp / {print $3; exit}' "$1" 2>/dev/null)"
      [ -n "$where" ] && { echo "$where"; return 0; }
      sleep 0.05
    done
    return 1
  }
  "$p03" simulate --tcp 127.0.0.1:0 --rate 20 >"$work/linux-sim.out" 2>&1 &
  pids+=($!)
  where="$(ready "$work/linux-sim.out")" || fail "Linux simulate did not listen: $(cat "$work/linux-sim.out")"
  wine "$wp03" listen --port "tcp://$where" --json --decimal . --count 3 >"$work/windows.json" 2>"$work/windows.err" ||
    fail "p03.exe listen tcp:// ended with $?: $(cat "$work/windows.err")"
  diff <(expected 3) <(records <"$work/windows.json") || fail "p03.exe listen read other records over TCP"
  wine "$wp03" simulate --tcp 127.0.0.1:0 --rate 20 >"$work/windows-sim.out" 2>&1 &
  pids+=($!)
  where="$(ready "$work/windows-sim.out")" || fail "p03.exe simulate did not listen: $(cat "$work/windows-sim.out")"
  "$p03" listen --port "tcp://$where" --json --decimal . --count 3 >"$work/linux.json" 2>"$work/linux.err" ||
    fail "Linux listen tcp:// ended with $?: $(cat "$work/linux.err")"
  diff <(expected 3) <(records <"$work/linux.json") || fail "Linux listen read other records from p03.exe simulate"
  echo "tcp: passed"
  exit 0
fi

# A source that cannot be reached: said with its reason, and listen ends with 1 at once; with
# --reconnect it says so while it goes on trying, and reads the server that starts later.
if [ "$case_name" = tcp-unreachable ]; then
  wine_prefix || fail "no Wine prefix"
  IFS=: read -r -a dll_dirs <<<"${P03_WINE_DLL_PATH:-}"
  export WINEPATH="$(wine_dll_path "${dll_dirs[@]}")"
  wp03="$wbuild/cli/p03.exe"
  # A port that was free a moment ago: nothing listens there.
  free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
  # What a Windows program wrote to standard error, its line ends as Linux's.
  said() { tr -d '\r' <"$1"; }
  port="$(free_port)"
  for c in "tcp://127.0.0.1:$port|connection refused" "tcp://nohost.invalid:9|host not found (Host not found)"; do
    address="${c%%|*}" reason="${c#*|}"
    # Wine starts p03.exe in well under a second; a listen still there after 10 s waits for nothing.
    timeout 10 wine "$wp03" listen --port "$address" --json >"$work/out.json" 2>"$work/err.txt"
    status=$?
    [ "$status" -eq 1 ] || fail "listen $address ended with $status (124: still running after 10 s): $(cat "$work/err.txt")"
    [ "$(said "$work/err.txt")" = "p03 listen: $address: $reason" ] || fail "listen $address said: $(cat "$work/err.txt")"
    [ ! -s "$work/out.json" ] || fail "listen $address wrote records: $(cat "$work/out.json")"
  done

  port="$(free_port)"
  wine "$wp03" listen --port "tcp://127.0.0.1:$port" --reconnect --json --decimal . --count 3 >"$work/late.json" \
    2>"$work/late.err" &
  listener=$!
  pids+=($listener)
  # Said while it runs, not when it ends (standard error is a file here).
  for _ in $(seq 200); do
    grep -q "connecting again" "$work/late.err" && break
    sleep 0.05
  done
  [ "$(said "$work/late.err" | head -n 1)" = "p03 listen: tcp://127.0.0.1:$port: connection refused; connecting again (--reconnect)" ] ||
    fail "listen --reconnect said: $(cat "$work/late.err")"
  sleep 1.5  # a few more tries, each refused
  kill -0 "$listener" 2>/dev/null || fail "listen --reconnect ended while nothing listened: $(cat "$work/late.err")"
  "$p03" simulate --tcp "127.0.0.1:$port" --rate 20 >"$work/sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    kill -0 "$listener" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$listener" 2>/dev/null && fail "listen --reconnect read nothing of the server started later: $(cat "$work/late.err")"
  wait "$listener" || fail "listen --reconnect ended with $?: $(cat "$work/late.err")"
  diff <(expected 3) <(records <"$work/late.json") || fail "listen --reconnect read other records"
  said "$work/late.err" | grep -qx "p03 listen: tcp://127.0.0.1:$port: connected" ||
    fail "listen --reconnect did not say it connected: $(cat "$work/late.err")"
  echo "tcp-unreachable: passed"
  exit 0
fi

cable_start "$work"
wine_display || fail "no display"
wine_prefix "$work/A" "$work/B" || fail "no Wine prefix"
IFS=: read -r -a dll_dirs <<<"${P03_WINE_DLL_PATH:-}"
export WINEPATH="$(wine_dll_path "${dll_dirs[@]}")"
export QT_PLUGIN_PATH="Z:${P03_WINE_QT_PLUGINS//\//\\}"
export QT_QPA_PLATFORM=windows
wp03="$wbuild/cli/p03.exe"

# Waits until the process holding the pty behind link $2 (Wine's for a Windows program) is $1 or
# one of its children.
wait_open() {
  local i pid
  for i in $(seq 300); do
    for pid in $(pgrep -f "$3" 2>/dev/null); do cable_holds "$pid" "$2" && return 0; done
    sleep 0.05
  done
  fail "nothing opened $2"
}

case "$case_name" in
  simulate-to-listen)
    wine "$wp03" listen --port COM1 --json --decimal . --count 5 >"$work/windows.json" 2>"$work/windows.err" &
    pids+=($!)
    listener=$!
    wait_open "" "$work/A" "p03.exe listen"
    sleep 1
    "$p03" simulate --port "$work/B" --rate 10 >"$work/simulate.out" 2>&1 &
    simulator=$!
    pids+=($!)
    wait "$listener" || fail "p03.exe listen ended with $?: $(cat "$work/windows.err")"
    kill -INT "$simulator"
    wait "$simulator" || fail "an interrupted p03 simulate ended with $?"
    diff <(expected 5) <(records <"$work/windows.json") || fail "Windows listen read other records"
    # Ctrl-C ends a listen with its counts, as on Linux.
    wine "$wp03" listen --port COM1 >"$work/count.out" 2>"$work/count.err" &
    listener=$!
    pids+=($!)
    wait_open "" "$work/A" "p03.exe listen"
    sleep 1
    "$p03" send --port "$work/B" --count 2 --weight 012,34 >/dev/null || fail "p03 send"
    sleep 1
    pkill -INT -f "p03.exe listen --port COM1$" || fail "no listen to interrupt"
    wait "$listener" || fail "an interrupted p03.exe listen ended with $?"
    grep -q "COM1: frames 2," "$work/count.err" || fail "no counts after Ctrl-C: $(cat "$work/count.err")"
    ;;
  send-to-listen)
    "$p03" listen --port "$work/B" --json --decimal . --count 3 >"$work/linux.json" 2>"$work/linux.err" &
    listener=$!
    pids+=($!)
    cable_wait_reading "$listener" "$work/B"
    wine "$wp03" send --port COM1 --count 3 --interval 100 --weight 045,67 --net --checksum >"$work/send.out" 2>&1 ||
      fail "p03.exe send: $(cat "$work/send.out")"
    wait "$listener" || fail "Linux listen ended with $?: $(cat "$work/linux.err")"
    diff <(expected 3 --weight 045,67 --net --checksum) <(records <"$work/linux.json") ||
      fail "Linux listen read other records"
    # p03.exe simulate on COM1, ended by Ctrl-C as on Linux (status 0, after its READY line).
    "$p03" listen --port "$work/B" --json --decimal . --count 4 >"$work/linux.json" 2>"$work/linux.err" &
    listener=$!
    pids+=($!)
    cable_wait_reading "$listener" "$work/B"
    wine "$wp03" simulate --port COM1 --rate 20 >"$work/simulate.out" 2>"$work/simulate.err" &
    simulator=$!
    pids+=($!)
    wait "$listener" || fail "Linux listen ended with $?: $(cat "$work/linux.err")"
    diff <(expected 4) <(records <"$work/linux.json") || fail "Linux listen read other records from p03.exe simulate"
    pkill -INT -f "p03.exe simulate --port COM1" || fail "no simulate to interrupt"
    wait "$simulator" || fail "an interrupted p03.exe simulate ended with $?: $(cat "$work/simulate.err")"
    grep -q "^READY port COM1" "$work/simulate.out" || fail "simulate said: $(cat "$work/simulate.out" "$work/simulate.err")"
    ;;
  pondrel-to-listen)
    "$p03" listen --port "$work/B" --json --decimal . --count 2 >"$work/linux.json" 2>"$work/linux.err" &
    listener=$!
    pids+=($!)
    cable_wait_reading "$listener" "$work/B"
    wine "$wbuild/tests/test_windows_across.exe" \
      --gtest_filter=Across.PondrelSendsByClicks >"$work/pondrel.out" 2>&1 || fail "$(cat "$work/pondrel.out")"
    wait "$listener" || fail "Linux listen ended with $?: $(cat "$work/linux.err")"
    diff <(expected 2 --weight 076,54 --net --checksum) <(records <"$work/linux.json") || fail "Linux listen read other records"
    ;;
  send-to-kestavo)
    "$p03" send --port "$work/B" --count 0 --interval 200 --weight 012,34 >/dev/null 2>&1 &
    pids+=($!)
    wine "$wbuild/tests/test_windows_across.exe" \
      --gtest_filter=Across.KestavoReadsByClicks >"$work/kestavo.out" 2>&1 || fail "$(cat "$work/kestavo.out")"
    ;;
  *)
    echo "usage: across_the_cable.sh simulate-to-listen|send-to-listen|pondrel-to-listen|send-to-kestavo P03 WINDOWS_BUILD" >&2
    exit 2
    ;;
esac
echo "$case_name: passed"

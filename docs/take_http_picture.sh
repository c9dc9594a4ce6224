#!/usr/bin/env bash
# The field guide's picture of the weight service's status page: two simulated scales, one still
# and tared after one weighing kept in an alibi log, one in motion, served by p03 listen --http and
# shot by Debian's chromium, headless.
# usage: docs/take_http_picture.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?usage: take_http_picture.sh BUILD_DIR}" && pwd)"
docs="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
printf 'hold 12.34 kg\n' >"$work/counter.txt"
printf 'ramp 0 -> 1500 kg 60s\n' >"$work/floor.txt"
"$build/cli/p03" simulate --pty "$work/counter" --pty "$work/floor" --rate 20 --checksum \
  --scenario "$work/counter=$work/counter.txt" --scenario "$work/floor=$work/floor.txt" >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/floor" ] && break; sleep 0.05; done
"$build/cli/p03" listen --port "$work/counter=counter" --port "$work/floor=floor" --unit kg --commands \
  --http :0 --quiet --alibi "$work/weighings.db" 2>"$work/listen.err" &
pids+=($!)
for _ in $(seq 100); do grep -q serving "$work/listen.err" && break; sleep 0.05; done
url="$(grep -o 'http://[^ ]*' "$work/listen.err")"
python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1] + "api/scales/counter/weighing?stable=1").read()' "$url"
python3 -c 'import sys, urllib.request; urllib.request.urlopen(urllib.request.Request(sys.argv[1] + "api/scales/counter/commands", data=b"{\"command\":\"tare\"}", headers={"Content-Type": "application/json"}))' "$url"
sleep 1.5
chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/profile" --lang=en-US --accept-lang=en-US \
  --window-size=840,345 --timeout=3000 --screenshot="$docs/http-status-page.png" "$url" >/dev/null 2>&1
echo "$docs/http-status-page.png"

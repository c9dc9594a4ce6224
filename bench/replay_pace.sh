#!/usr/bin/env bash
# p03 replay's pace on a virtual cable: 100 frames of 18 bytes at 4800 8E2 (12 bits a byte), timed
# at the far end from the first byte to arrive to the last, against the line's own time for them.
# A pty has no pace of its own, so the figure is replay's alone.
# usage: bench/replay_pace.sh [path/to/p03]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
p03="${1:-$root/build/cli/p03}"
[ -x "$p03" ] || { echo "no p03 at $p03 (build first: ./run build)" >&2; exit 2; }
# shellcheck source=bench/virtual_cable.sh
. "$root/bench/virtual_cable.sh"

dir="$(mktemp -d)"
cleanup() {
  cable_stop
  rm -rf "$dir"
}
trap cleanup EXIT
cable_start "$dir"

for _ in $(seq 100); do "$p03" encode --net --weight 012,34 --checksum; done >"$dir/capture"

# The far end is open and read before replay starts, so that no byte waits for the reader.
/usr/bin/python3 - "$p03" "$dir" <<'PY'
import os, subprocess, sys, threading, time
p03, folder = sys.argv[1], sys.argv[2]
size = os.path.getsize(os.path.join(folder, "capture"))
fd = os.open(os.path.join(folder, "B"), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
arrivals, got = [], 0
def read():
    global got
    deadline = time.monotonic() + 60
    while got < size and time.monotonic() < deadline:
        try:
            n = len(os.read(fd, 4096))
            arrivals.append(time.monotonic())
            got += n
        except BlockingIOError:
            time.sleep(0.0002)
reader = threading.Thread(target=read)
reader.start()
status = subprocess.run([p03, "replay", "--port", os.path.join(folder, "A"), os.path.join(folder, "capture")]).returncode
reader.join()
line = (size - 1) * 12 / 4800
took = arrivals[-1] - arrivals[0]
print(f"p03 replay: {size // 18} frames ({size} bytes) at 4800 8E2, exit status {status}, {got} bytes arrived")
print(f"  first to last byte {took:.4f} s, the line's time {line:.4f} s ({(took / line - 1) * 100:+.1f} %)")
PY

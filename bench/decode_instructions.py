#!/usr/bin/env python3
"""Instructions per frame of `p03 decode --json` against the plain listing, counted by callgrind
over the whole process on the capture of make_capture.py (its start included), and the ratio of
the two against the goal. Exit status 1 when the ratio is above the goal.

    decode_instructions.py P03 [FRAMES]      (default: 200000 frames)
"""
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import make_capture  # noqa: E402

OPTIONS = ["--chunk=24", "--decimal=,"]
GOAL = 1.3


def instructions(command, capture, folder):
    """The instructions callgrind counted in one run of command on the capture."""
    out = os.path.join(folder, "callgrind.out")
    with open(capture, "rb") as stdin:
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
                             stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : (\d+)", run.stderr)
    if not found:
        sys.exit("callgrind counted nothing:\n" + run.stderr[-2000:])
    return int(found.group(1))


def main():
    p03 = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    with tempfile.TemporaryDirectory(prefix="p03-decode-instructions.") as folder:
        capture = os.path.join(folder, "capture")
        with open(capture, "wb") as f:
            f.write(b"".join(make_capture.frame(i) for i in range(frames)))
        plain = instructions([p03, "decode"] + OPTIONS, capture, folder) / frames
        json = instructions([p03, "decode", "--json"] + OPTIONS, capture, folder) / frames
    ratio = json / plain
    print(f"p03 decode {' '.join(OPTIONS)} on {frames} frames, instructions per frame (callgrind, whole process)")
    print(f"  plain listing  {plain:8.0f}")
    print(f"  --json         {json:8.0f}")
    print(f"  --json is {ratio:.2f} times the plain listing (goal: at most {GOAL})")
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())

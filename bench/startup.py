#!/usr/bin/env python3
"""p03's start-up, whole process: the instructions callgrind counts and the wall time (median of
REPEATS runs, alternating) of the commands scripts call once per frame, and of the port commands,
beside a program of Qt Core alone (startup_floor.cpp). Exit status 1 when `p03 encode --hex` takes
more instructions than the goal.

    startup.py P03 STARTUP_FLOOR [REPEATS]      (default: 200 repeats)
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

GOAL = 6_000_000
# The frame of `p03 encode --net --checksum --weight 012,34`, for decode to read.
FRAME = bytes.fromhex("022c3160303031323334303030303030 0da0".replace(" ", ""))


def commands(p03, floor):
    return [
        ("Qt Core alone, loaded (startup_floor bare)", [floor, "bare"], b""),
        ("Qt Core with an application and a parser (startup_floor --hex)", [floor, "--hex"], b""),
        ("p03 encode --hex", [p03, "encode", "--hex"], b""),
        ("p03 decode, one frame", [p03, "decode"], FRAME),
        ("p03 listen --help", [p03, "listen", "--help"], b""),
        ("p03 send --help", [p03, "send", "--help"], b""),
    ]


def instructions(command, stdin, folder):
    out = os.path.join(folder, "callgrind.out")
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
                         input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    found = re.search(rb"Collected : (\d+)", run.stderr)
    if not found:
        sys.exit("callgrind counted nothing:\n" + run.stderr[-2000:].decode(errors="replace"))
    return int(found.group(1))


def wall(command, stdin):
    start = time.perf_counter()
    subprocess.run(command, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    p03, floor = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    runs = commands(p03, floor)
    with tempfile.TemporaryDirectory(prefix="p03-startup.") as folder:
        counted = [instructions(command, stdin, folder) for _, command, stdin in runs]
    times = [[] for _ in runs]
    for _ in range(repeats):
        for i, (_, command, stdin) in enumerate(runs):
            times[i].append(wall(command, stdin))
    print(f"start-up, whole process: instructions (callgrind) and wall time (median of {repeats} runs, alternating)")
    width = max(len(name) for name, _, _ in runs)
    for (name, _, _), count, spent in zip(runs, counted, times):
        print(f"  {name:<{width}}  {count / 1e6:6.2f} M  {statistics.median(spent) * 1000:6.2f} ms")
    encode = counted[2]
    print(f"  p03 encode --hex: {encode / 1e6:.2f} M instructions (goal: at most {GOAL / 1e6:.0f} M)")
    return 0 if encode <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())

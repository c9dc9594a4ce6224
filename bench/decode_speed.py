#!/usr/bin/env python3
"""`p03 decode` against the plain Python decoder (plain_decoder.py) on one capture, side by side:
each runs REPEATS times, alternating, with its output in a file; prints the median times, how
many times faster p03 is, and whether the two outputs are identical byte for byte.

    decode_speed.py P03 [FRAMES] [REPEATS]      (defaults: 200000 frames, 5 repeats)
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import make_capture  # noqa: E402

OPTIONS = ["--chunk=24", "--decimal=,"]


def timed(command, capture, output):
    """Wall and CPU (user + system) seconds of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(capture, "rb") as stdin, open(output, "wb") as stdout:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    p03 = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    commands = {
        "p03": [p03, "decode"] + OPTIONS,
        "python": [sys.executable, os.path.join(here, "plain_decoder.py")] + OPTIONS,
    }
    with tempfile.TemporaryDirectory(prefix="p03-decode-speed.") as folder:
        capture = os.path.join(folder, "capture")
        with open(capture, "wb") as f:
            f.write(b"".join(make_capture.frame(i) for i in range(frames)))
        outputs = {name: os.path.join(folder, name + ".out") for name in commands}
        times = {name: [] for name in commands}
        for _ in range(repeats):
            for name, command in commands.items():
                times[name].append(timed(command, capture, outputs[name]))
        with open(outputs["p03"], "rb") as a, open(outputs["python"], "rb") as b:
            identical = a.read() == b.read()
        size_in = os.path.getsize(capture) / 1e6
        size_out = os.path.getsize(outputs["p03"]) / 1e6

    wall = {name: statistics.median(t[0] for t in runs) for name, runs in times.items()}
    cpu = {name: statistics.median(t[1] for t in runs) for name, runs in times.items()}
    print(f"p03 decode {' '.join(OPTIONS)}: {frames} frames ({size_in:.1f} MB in, {size_out:.1f} MB out), "
          f"median of {repeats} runs each, alternating")
    print(f"  p03 decode            {wall['p03']:.3f} s  (CPU {cpu['p03']:.3f} s)")
    print(f"  plain Python decoder  {wall['python']:.3f} s  (CPU {cpu['python']:.3f} s)")
    print(f"  p03 is {wall['python'] / wall['p03']:.1f} times faster "
          f"(CPU: {cpu['python'] / cpu['p03']:.1f} times); outputs "
          + ("identical" if identical else "DIFFERENT"))
    return 0 if identical else 1


if __name__ == "__main__":
    sys.exit(main())

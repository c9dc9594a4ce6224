#!/usr/bin/python3
"""The weight service under load: INDICATORS simulated indicators at 20 Hz (one p03 simulate) read by
one p03 listen --http with a port each, CLIENTS event streams spread over the scales, wrk on one
scale's latest reading, and a weighing's delay after the scale settles.

usage: http_fanout.py P03 [SECONDS] [INDICATORS] [CLIENTS]      (default 20 s, 16, 100)

Prints the latency from each frame to the event stream clients (p50, p99, max) and listen's CPU
over the SECONDS measured, after two seconds of warming up; wrk's requests a second and p99 on
GET /api/scales/ID (10 s, 2 threads, 50 connections; skipped without wrk); and, over ten weighings
of a weight that settles, how long after the weight had stayed the second asked for the answer
came. A frame's time is the one its record carries (when listen read its last byte), to the
millisecond and cut: the latency is read up to 1 ms long. Exit status 1 when an event stream
missed a reading or nothing arrived.
"""
import datetime
import json
import os
import re
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(sorted_values, p):
    return sorted_values[min(len(sorted_values) - 1, int(p / 100 * len(sorted_values)))]


def frame_time(record):
    return datetime.datetime.fromisoformat(record["time"]).timestamp()


def follow(port, scales, clients, seconds):
    """CLIENTS event streams over the scales in turn; the latency of every reading event."""
    selector = selectors.DefaultSelector()
    buffers = {}
    for i in range(clients):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(f"GET /api/scales/{scales[i % len(scales)]}/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ)
        buffers[s] = b""
    latencies, counts = [], {}
    start = time.time()
    warm = start + 2
    end = warm + seconds
    while time.time() < end:
        for key, _ in selector.select(timeout=0.1):
            s = key.fileobj
            data = s.recv(1 << 16)
            now = time.time()
            buffers[s] += data
            while b"\n\n" in buffers[s]:
                block, buffers[s] = buffers[s].split(b"\n\n", 1)
                if not block.startswith(b"event: reading"):
                    continue
                record = json.loads(block.split(b"data: ", 1)[1])
                frame = frame_time(record)
                if frame >= warm:
                    latencies.append((now - frame) * 1000)
                    counts[s] = counts.get(s, 0) + 1
    for s in buffers:
        s.close()
    return latencies, counts, warm, end


def main():
    p03 = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    clients = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    folder = tempfile.mkdtemp(prefix="p03-http.")
    processes = []
    status = 0
    try:
        links = [os.path.join(folder, f"scale{i:02d}") for i in range(count)]
        args = [p03, "simulate", "--rate", "20", "--checksum", "--control", "stdin"]
        for link in links:
            args += ["--pty", link]
        sim = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        processes.append(sim)
        for _ in links:
            if not sim.stdout.readline().startswith(b"READY"):
                print("p03 simulate did not start")
                return 1
        # Every indicator moves, so that each frame is another weight.
        sim.stdin.write(b"ramp 0 -> 5000 kg 300s\n")
        sim.stdin.flush()
        scales = [f"s{i:02d}" for i in range(count)]
        args = [p03, "listen", "--http", ":0", "--quiet", "--unit", "kg"]
        for link, name in zip(links, scales):
            args += ["--port", f"{link}={name}"]
        listen = subprocess.Popen(args, stderr=subprocess.PIPE, text=True)
        processes.append(listen)
        served = listen.stderr.readline()
        match = re.search(r"serving http://127\.0\.0\.1:(\d+)/", served)
        if not match:
            print("p03 listen did not serve: " + served)
            return 1
        port = int(match.group(1))

        cpu_start = None
        latencies, counts, warm, end = [], {}, 0, 0
        # The CPU over the same seconds as the latencies: the clients' thread is this one.
        import threading
        marks = {}

        def mark():
            time.sleep(2)
            marks["start"] = (time.time(), cpu_seconds(listen.pid))
            time.sleep(seconds)
            marks["end"] = (time.time(), cpu_seconds(listen.pid))

        t = threading.Thread(target=mark)
        t.start()
        latencies, counts, warm, end = follow(port, scales, clients, seconds)
        t.join()
        cpu = (marks["end"][1] - marks["start"][1]) / (marks["end"][0] - marks["start"][0]) * 100
        if not latencies:
            print("no event arrived")
            return 1
        latencies.sort()
        expected = seconds * 20
        short = [n for n in counts.values() if n < expected * 0.9]
        print(f"{count} indicators at 20 Hz, {clients} event streams, {len(latencies)} reading events in {seconds:g} s "
              f"({len(latencies) / seconds:.0f}/s), {len(short)} streams short of 90 % of theirs")
        print(f"frame to event: p50 {percentile(latencies, 50):.2f} ms, p99 {percentile(latencies, 99):.2f} ms, "
              f"max {latencies[-1]:.2f} ms (goal: p99 <= 10 ms)")
        print(f"listen's CPU: {cpu:.1f} % of one core")
        if short or len(counts) != clients:
            status = 1

        if shutil.which("wrk"):
            out = subprocess.run(["wrk", "-t2", "-c50", "-d10s", "--latency", f"http://127.0.0.1:{port}/api/scales/s00"],
                                 capture_output=True, text=True).stdout
            rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
            p99 = re.search(r"99%\s+([\d.]+\w+)", out)
            errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
            print(f"wrk GET /api/scales/ID, 50 connections, 10 s: {rps.group(1) if rps else '?'} requests/s, "
                  f"p99 {p99.group(1) if p99 else '?'}, non-2xx {errors.group(1) if errors else 0} "
                  f"(the {count} scales still read, the event streams closed)")
        else:
            print("wrk is not installed: GET /api/scales/ID not measured")

        # A weighing after the scale settles: the weight jumps and stays; the request, made at once,
        # is answered once the frames showed it stable for a second.
        delays = []
        for i in range(10):
            sim.stdin.write(f"now hold {100 + i} kg\n".encode())
            sim.stdin.flush()
            # Asked once the new weight shows: before, the weight before it is still the stable one.
            while True:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/scales/s00") as r:
                    if json.load(r)["value"] == 100 + i:
                        break
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/scales/s00/weighing?stable=1&timeout=10") as r:
                weighing = json.load(r)
            answered = time.time()
            if weighing["gross"] != 100 + i:
                continue
            # The first frame of the new weight is the newest frame older than the second held.
            settled = frame_time(weighing) - weighing["stable_seconds"]
            delays.append((answered - settled - 1.0) * 1000)
        delays.sort()
        if delays:
            print(f"weighing after the weight stayed 1 s: median {percentile(delays, 50):.0f} ms, "
                  f"max {delays[-1]:.0f} ms later, over {len(delays)} weighings (frames every 50 ms)")
        listen.send_signal(signal.SIGINT)
        listen.wait(timeout=30)
        return status
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

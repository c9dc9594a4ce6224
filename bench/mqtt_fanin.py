#!/usr/bin/python3
"""Many scales, one broker: INDICATORS simulated indicators at 20 Hz (one p03 simulate) read by one
p03 listen with a port each, publishing to a mosquitto of its own on 127.0.0.1; mosquitto_sub
subscribes to every reading.

usage: mqtt_fanin.py P03 [SECONDS] [INDICATORS]      (default 30 s, 16 indicators)

Prints the latency from each frame to the subscriber (p50, p99, max) and the CPU of listen over
the SECONDS measured, after two seconds of warming up. A frame's time is the one its record carries
(when listen read its last byte), to the millisecond and cut, not rounded: the latency is read up to
1 ms long. The subscriber's time is mosquitto_sub's, as it prints the message. Exit status 1 when
a reading is missing (a gap in a port's seq) or nothing arrived.
"""
import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_line(stream, text, deadline_s=20):
    end = time.monotonic() + deadline_s
    seen = b""
    while time.monotonic() < end:
        line = stream.readline()
        if not line:
            break
        seen += line
        if text in line:
            return True
    sys.stderr.write(seen.decode(errors="replace"))
    return False


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(sorted_values, p):
    return sorted_values[min(len(sorted_values) - 1, int(p / 100 * len(sorted_values)))]


def main():
    p03 = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    folder = tempfile.mkdtemp(prefix="p03-fanin.")
    processes = []
    try:
        port = free_port()
        config = os.path.join(folder, "mosquitto.conf")
        with open(config, "w") as f:
            f.write(f"log_dest stderr\nlistener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
        broker = subprocess.Popen(["mosquitto", "-c", config], stderr=subprocess.PIPE)
        processes.append(broker)
        if not wait_line(broker.stderr, b" running"):
            print("mosquitto did not start")
            return 1
        threading.Thread(target=lambda: broker.stderr.read(), daemon=True).start()

        links = [os.path.join(folder, f"scale{i:02d}") for i in range(count)]
        args = [p03, "simulate", "--rate", "20", "--checksum"]
        for link in links:
            args += ["--pty", link]
        sim = subprocess.Popen(args, stdout=subprocess.PIPE)
        processes.append(sim)
        for _ in links:
            if not sim.stdout.readline().startswith(b"READY"):
                print("p03 simulate did not start")
                return 1

        sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-q", "1",
                                "-t", "bench/+/+/reading", "-F", "%U %p"], stdout=subprocess.PIPE)
        processes.append(sub)
        received = []  # (time at the subscriber, payload)
        threading.Thread(target=lambda: received.extend(
            (float(line.split(b" ", 1)[0]), line.split(b" ", 1)[1]) for line in sub.stdout), daemon=True).start()
        time.sleep(0.5)

        args = [p03, "listen", "--mqtt", f"mqtt://127.0.0.1:{port}/bench", "--quiet"]
        for link in links:
            args += ["--port", link]
        listen = subprocess.Popen(args, stderr=subprocess.PIPE)
        processes.append(listen)
        time.sleep(2)
        start_wall, start_cpu = time.time(), cpu_seconds(listen.pid)
        time.sleep(seconds)
        end_wall, end_cpu = time.time(), cpu_seconds(listen.pid)
        listen.send_signal(signal.SIGINT)
        err = listen.communicate(timeout=30)[1].decode()
        time.sleep(0.5)

        latencies = []
        seqs = {}
        for at, payload in list(received):
            record = json.loads(payload)
            seqs.setdefault(record["port"], []).append(record["seq"])
            frame = datetime.datetime.fromisoformat(record["time"]).timestamp()
            if start_wall <= frame <= end_wall:
                latencies.append((at - frame) * 1000)
        missing = sum(max(s) - len(set(s)) for s in seqs.values())
        if not latencies:
            print("no reading arrived\n" + err)
            return 1
        latencies.sort()
        cpu = (end_cpu - start_cpu) / (end_wall - start_wall) * 100
        print(f"{count} indicators at 20 Hz, {len(seqs)} ports published, {len(latencies)} readings in {seconds:g} s "
              f"({len(latencies) / seconds:.0f}/s), {missing} missing")
        print(f"frame to subscriber: p50 {percentile(latencies, 50):.2f} ms, p99 {percentile(latencies, 99):.2f} ms, "
              f"max {latencies[-1]:.2f} ms (goal: p99 <= 20 ms)")
        print(f"listen's CPU: {cpu:.1f} % of one core (goal: under 10 %)")
        return 1 if missing or len(seqs) != count else 0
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

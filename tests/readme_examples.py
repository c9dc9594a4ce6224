#!/usr/bin/python3
"""Runs the README's examples as printed: the quick start, and every transcript of p03 commands.

usage: readme_examples.py README.md P03_DIR MONITOR_DIR

The quick start's four lines run in order, with their virtual port in a scratch folder and the
broker, a mosquitto of this test's own on a free port, in place of localhost:1883: the simulated
scale says READY, listen prints three records of it, the broker gets readings and the status, and
the monitor starts and waits in its event loop. A block whose lines start with "$ p03" is a
transcript: each command's output must be the lines printed under it.
"""
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

readme, p03_dir, monitor_dir = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(readme, encoding="utf-8").read()
env = dict(os.environ, PATH=p03_dir + os.pathsep + monitor_dir + os.pathsep + os.environ.get("PATH", ""))
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, file=sys.stderr)


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sleeps_in_poll(pid):
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return "poll" in f.read()
    except OSError:
        return False


quick = re.search(r"## Quick start\n.*?```\n(.*?)```", text, re.S)
if not quick:
    sys.exit("the README has no quick start block")
commands = [line for line in quick.group(1).splitlines() if line.strip()]
if len(commands) != 4:
    sys.exit("the quick start has %d commands, not the four this test runs" % len(commands))

with tempfile.TemporaryDirectory() as folder:
    link = os.path.join(folder, "scale")
    broker_port = free_port()

    def as_run(command):
        command = command.replace("/tmp/scale", link).replace("localhost:1883", "127.0.0.1:%d" % broker_port)
        return command.rstrip(" &").split()

    started = []
    try:
        # 1. The scale: READY once its pty is there.
        sim = subprocess.Popen(as_run(commands[0]), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        started.append(sim)
        ready = sim.stdout.readline()
        if ready.strip() != "READY pty " + link:
            fail("simulate said %r" % ready)

        # 2. Three records as JSON.
        listen = subprocess.run(as_run(commands[1]), env=env, capture_output=True, text=True, timeout=30)
        records = [json.loads(line) for line in listen.stdout.splitlines()]
        if listen.returncode != 0 or len(records) != 3 or any(r.get("port") != link or "value" not in r for r in records):
            fail("listen --json: status %d, %r, %r" % (listen.returncode, listen.stdout, listen.stderr))

        # 3. The broker gets readings and the port's status, under the gateway (this PC).
        broker = subprocess.Popen(["mosquitto", "-p", str(broker_port)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        started.append(broker)
        if not wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", broker_port)) == 0, 10):
            fail("mosquitto did not start")
        sub = subprocess.Popen(["mosquitto_sub", "-p", str(broker_port), "-v", "-t", "plant/#"], stdout=subprocess.PIPE,
                               text=True)
        started.append(sub)
        publisher = subprocess.Popen(as_run(commands[2]), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        started.append(publisher)
        seen = []

        def next_line(seconds=20):
            ready, _, _ = select.select([sub.stdout], [], [], seconds)
            if not ready:
                raise TimeoutError("the broker's subscriber got nothing more: %r" % seen)
            line = sub.stdout.readline()
            seen.append(line)
            return line

        def got(kind):
            while True:
                line = next_line()
                if line.split(" ", 1)[0].endswith("/scale/" + kind):
                    return line
        reading = got("reading")
        if '"value":' not in reading or not reading.startswith("plant/"):
            fail("broker reading %r" % reading)
        publisher.send_signal(signal.SIGINT)
        if publisher.wait(20) != 0:
            fail("listen --mqtt ended with %d: %s" % (publisher.returncode, publisher.stderr.read()))
        status = [line for line in seen if "/scale/status" in line]
        while not status or not status[-1].rstrip().endswith(" offline"):
            line = next_line()
            if "/scale/status" in line:
                status.append(line)
        if not status[0].rstrip().endswith(" online"):
            fail("status %r" % status)

        # 4. The monitor starts with the port filled in, and waits in its event loop.
        monitor = subprocess.Popen(as_run(commands[3]), env=dict(env, QT_QPA_PLATFORM="offscreen"),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        started.append(monitor)
        if not wait_for(lambda: monitor.poll() is not None or sleeps_in_poll(monitor.pid), 20) or monitor.poll() is not None:
            fail("p03-monitor did not start: %s" % (monitor.stderr.read() if monitor.poll() is not None else "still busy"))
    finally:
        for p in reversed(started):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()

# The transcripts: "$ p03 …" and the lines it printed.
for block in re.findall(r"```\n(.*?)```", text, re.S):
    lines = block.splitlines()
    if not lines or not lines[0].startswith("$ p03 "):
        continue
    i = 0
    while i < len(lines):
        command = lines[i][2:]
        i += 1
        expected = []
        while i < len(lines) and not lines[i].startswith("$ "):
            expected.append(lines[i])
            i += 1
        ran = subprocess.run(["bash", "-c", command], env=env, capture_output=True, text=True, timeout=30)
        if ran.stdout.splitlines() != expected:
            fail("%s printed %r, the README %r" % (command, ran.stdout.splitlines(), expected))

sys.exit(1 if failures else 0)

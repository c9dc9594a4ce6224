#!/usr/bin/python3
"""Runs the field guide's weight service example as printed: simulate, listen --http, and the
Python one-liner that takes a weighing, with the scale's link in a scratch folder and a free port
in place of 8080.

usage: field_guide_http.py field-guide.md P03_DIR
"""
import os
import re
import shlex
import socket
import subprocess
import sys
import tempfile

guide, p03_dir = sys.argv[1], sys.argv[2]
text = open(guide, encoding="utf-8").read()
section = text[text.index("## One scale, many programs: the weight service"):]
commands = re.findall(r"^\$ (.*)$", section[:section.index("### What it answers")], re.M)
simulate, listen, script = commands[0], commands[1], commands[2]
printed = re.search(r"^\$ python3 .*\n(.*)$", section, re.M).group(1)
served = re.search(r"^p03 listen: serving (.*)$", section, re.M).group(1)

with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
work = tempfile.mkdtemp()
link = os.path.join(work, "counter")


def adapt(command):
    command = command.rstrip(" &").replace("/tmp/counter", link).replace("8080", str(port))
    return shlex.split(command)


env = dict(os.environ, PATH=p03_dir + os.pathsep + os.environ.get("PATH", ""))
running = []
failures = []
try:
    sim = subprocess.Popen(adapt(simulate), stdout=subprocess.PIPE, text=True, env=env)
    running.append(sim)
    ready = sim.stdout.readline().strip()
    if ready != "READY pty " + link:
        failures.append("simulate said %r" % ready)
    lis = subprocess.Popen(adapt(listen), stderr=subprocess.PIPE, text=True, env=env)
    running.append(lis)
    line = lis.stderr.readline().strip()
    expected = "p03 listen: serving " + served.replace("8080", str(port))
    if line != expected:
        failures.append("listen said %r, not %r" % (line, expected))
    out = subprocess.run(adapt(script), capture_output=True, text=True, timeout=30, env=env)
    if out.stdout.strip() != printed:
        failures.append("the script printed %r (%s), not %r" % (out.stdout, out.stderr, printed))
finally:
    for p in running:
        p.terminate()
        p.wait(10)

for f in failures:
    print("FAIL:", f, file=sys.stderr)
print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
sys.exit(1 if failures else 0)

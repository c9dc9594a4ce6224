#!/usr/bin/python3
"""The weighings of the weight service and of p03 weigh, taken at the same time on two scales, land
in one alibi log whose chain holds, each record naming the port it came from.

usage: one_alibi_log.py P03
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.request

p03 = sys.argv[1]


def fail(why):
    sys.exit("one_alibi_log: " + why)


with tempfile.TemporaryDirectory() as folder:
    counter, floor = os.path.join(folder, "counter"), os.path.join(folder, "floor")
    log = os.path.join(folder, "weighings.db")
    scenario = os.path.join(folder, "arrive.txt")
    with open(scenario, "w") as f:
        f.write("ramp 0 -> 800 kg 0.5s\nsettle 0.5s\nhold 800 kg\n")
    processes = []
    try:
        sim = subprocess.Popen([p03, "simulate", "--pty", counter, "--pty", floor, "--rate", "20", "--display", "2",
                                "--scenario", scenario], stdout=subprocess.PIPE, text=True)
        processes.append(sim)
        for _ in range(2):
            if not sim.stdout.readline().startswith("READY pty "):
                fail("p03 simulate did not start")
        listen = subprocess.Popen([p03, "listen", "--port", counter + "=counter", "--unit", "kg", "--http", ":0",
                                   "--alibi", log, "--quiet"], stderr=subprocess.PIPE, text=True)
        processes.append(listen)
        line = listen.stderr.readline()
        served = re.search(r"serving (http://\S+)", line)
        if not served:
            fail("listen --http did not serve: " + line)
        weigh = subprocess.Popen([p03, "weigh", "--port", floor, "--unit", "kg", "--alibi", log, "--timeout", "20"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        with urllib.request.urlopen(served.group(1) + "api/scales/counter/weighing?stable=1&timeout=20",
                                    timeout=30) as answer:
            by_service = json.load(answer)
        out, err = weigh.communicate(timeout=30)
        if weigh.returncode != 0:
            fail("p03 weigh ended with %d: %s" % (weigh.returncode, err))
        by_weigh = json.loads(out)
        numbers = sorted([by_service["alibi"]["number"], by_weigh["alibi"]["number"]])
        if numbers != [1, 2]:
            fail("the two weighings were not records 1 and 2 of one log: %s" % numbers)

        verify = subprocess.run([p03, "alibi", "verify", log], capture_output=True, text=True)
        last = by_service["alibi"] if by_service["alibi"]["number"] == 2 else by_weigh["alibi"]
        if verify.returncode != 0 or "2 records hold" not in verify.stdout or last["hash"] not in verify.stdout:
            fail("verify: %s%s" % (verify.stdout, verify.stderr))
        show = subprocess.run([p03, "alibi", "show", log, "--format", "json"], capture_output=True, text=True)
        records = [json.loads(r) for r in show.stdout.splitlines()]
        ports = sorted(r["port"] for r in records)
        if ports != sorted([counter, floor]) and ports != sorted(["counter", floor]):
            fail("the records' ports: %s" % ports)
        if any(r["net"] != "800.0" for r in records):
            fail("the records' weights: %s" % [r["net"] for r in records])
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
print("one_alibi_log: the service's and weigh's weighings are records 1 and 2 of one log that holds")

"""A weighing indicator for a program's tests: p03 simulate, driven from Python.

    scale = p03sim.Scale("--display", "1", scenario="hold 800 kg\\n", folder=tmp)
    with serial.Serial(scale.link, 4800, timeout=5) as port:   # the program under test reads here
        port.write(b"T\\r\\n")
        scale.wait_for("command", command="T", done=True)
    scale.stop()

The indicator runs on a pty of its own (or where --tcp or --port says) with --events, so that a
test waits on what the indicator says it did (a step begun, a command answered, the cable pulled
out and plugged back) instead of on a time. With pytest the plugin of this package gives the
fixture p03_scale, which starts scales and stops them at the end of the test.
"""

import json
import os
import shutil
import subprocess
import threading
import time

__all__ = ["Scale", "ScaleError", "Event"]


class ScaleError(AssertionError):
    """What the indicator did not do, or why it stopped: a test that meets it fails."""


class Event(dict):
    """One record of the indicator, as p03 simulate writes it (see man p03, --log), with its place
    among the events of its scale in `index`."""

    index = -1


def _described(event):
    """An event in a few words, for a message that says what came instead."""
    kind = event.get("event")
    at = "at %s s" % event.get("t")
    if kind == "frame":
        reading = event.get("reading") or {}
        flags = [f for f in ("net", "negative", "overload", "motion") if reading.get(f)]
        return "frame %s %s: weight %s%s" % (event.get("frame"), at, reading.get("weight_formatted"),
                                             " (" + ", ".join(flags) + ")" if flags else "")
    if kind == "step":
        effect = " -> " + event["effect"] if "effect" in event else ""
        return "step %r %s%s" % (event.get("step"), at, effect)
    if kind == "command":
        if event.get("command") is None:
            return "command %r (no command) %s" % (event.get("text"), at)
        return "command %s %s: %s" % (event.get("command"), at, event.get("effect"))
    if kind == "live":
        error = event.get("error")
        return "live line %s %r %s%s" % (event.get("line"), event.get("text"), at, ": " + error if error else "")
    return "%s %s" % (kind, at)


class Scale:
    """One indicator of p03 simulate, started at once and ready when this returns.

    args are p03 simulate's options (--dialect, --checksum, --display, --rate, ...). Without a
    --pty, --tcp or --port among them it runs on a new pty at FOLDER/scale, whose path is `link`.
    scenario: the text of a scenario file, run from the start. frames: an event for every frame
    sent too (--events frames). folder: where the link, the scenario and the log go (a new one
    in the system's temporary folder without it). p03: the program to run.
    """

    def __init__(self, *args, scenario=None, frames=False, folder=None, p03="p03", ready_timeout=10.0):
        program = shutil.which(p03)
        if program is None:
            raise ScaleError("%s is not to be found: install p03tools, or put the folder of p03 first on PATH" % p03)
        self._made_folder = folder is None
        self.folder = str(folder) if folder is not None else _new_folder()
        places = [a for a in args if str(a).split("=", 1)[0] in ("--pty", "--tcp", "--port")]
        if len(places) > 1:
            raise ValueError("a Scale is one indicator: give at most one of --pty, --tcp and --port")
        command = [program, "simulate"]
        if not places:
            command += ["--pty", os.path.join(self.folder, "scale")]
        command += [str(a) for a in args]
        if scenario is not None:
            path = os.path.join(self.folder, "scenario.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(scenario)
            command += ["--scenario", path]
        self.log_path = os.path.join(self.folder, "scale.jsonl")
        command += ["--events"] + (["frames"] if frames else []) + ["--control", "stdin", "--log", self.log_path]
        self.command = command

        self.link = None     # the device a program opens: the pty's link, or --port's device
        self.address = None  # (host, port) of --tcp
        self._events = []
        self._errors = []
        self._cursor = 0
        self._lines_written = 0
        self._ended = False
        self._changed = threading.Condition()
        self._process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, encoding="utf-8", bufsize=1)
        ready = self._process.stdout.readline()
        if not ready.startswith("READY "):
            self._process.kill()
            self._process.wait()
            raise ScaleError("p03 simulate did not start (%s): %s" % (" ".join(command),
                                                                     self._process.stderr.read().strip()))
        words = ready.split()
        if words[1] == "tcp":
            host, port = words[2].rsplit(":", 1)
            self.address = (host.strip("[]"), int(port))
        else:
            self.link = words[2]
        self._readers = [threading.Thread(target=self._read_events, daemon=True),
                         threading.Thread(target=self._read_errors, daemon=True)]
        for reader in self._readers:
            reader.start()

    # ---- what the indicator said ----

    def _read_events(self):
        for line in self._process.stdout:
            try:
                event = Event(json.loads(line))
            except ValueError:
                event = Event({"event": "unreadable", "text": line})
            with self._changed:
                event.index = len(self._events)
                self._events.append(event)
                self._changed.notify_all()
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def _read_errors(self):
        for line in self._process.stderr:
            with self._changed:
                self._errors.append(line.rstrip("\n"))

    @property
    def events(self):
        """Every event so far, in the order they came."""
        with self._changed:
            return list(self._events)

    @property
    def errors(self):
        """What p03 simulate said on standard error so far, a line each."""
        with self._changed:
            return list(self._errors)

    def log(self):
        """The records of the log so far, frames among them, each as a dict."""
        with open(self.log_path, encoding="utf-8") as f:
            text = f.read()
        # Every record is written whole; a line still without its end is not one yet.
        return [json.loads(line) for line in text[:text.rfind("\n") + 1].splitlines()]

    @staticmethod
    def _matches(event, kind, fields):
        if event.get("event") != kind:
            return False
        for key, wanted in fields.items():
            if key in event:
                value = event[key]
            elif kind == "frame" and key in (event.get("reading") or {}):
                value = event["reading"][key]  # a frame's fields include its reading's
            else:
                return False
            if callable(wanted) and not isinstance(wanted, type):
                if not wanted(value):
                    return False
            elif value != wanted:
                return False
        return True

    def wait_for(self, event, timeout=5.0, after=None, **fields):
        """The next event of that kind whose fields have the values given (or for which the
        functions given return true), after the one returned last (or after `after`, an event
        returned before). A frame's fields include its reading's (value=800, net=True). Fails
        with what came instead when none comes within timeout seconds or the indicator ends."""
        deadline = time.monotonic() + timeout
        wanted = "%s event%s" % (event, "".join(" %s=%r" % kv for kv in fields.items()))
        with self._changed:
            if after is not None:
                self._cursor = max(self._cursor, after.index + 1)
            start = self._cursor
            while True:
                while self._cursor < len(self._events):
                    candidate = self._events[self._cursor]
                    self._cursor += 1
                    if self._matches(candidate, event, fields):
                        return candidate
                left = deadline - time.monotonic()
                if self._ended or left <= 0:
                    break
                self._changed.wait(left)
            came = self._events[start:]
            ended = self._ended
        raise ScaleError(self._missed(wanted, timeout, came, ended))

    def _missed(self, wanted, timeout, came, ended):
        why = "p03 simulate ended before a " + wanted if ended else "no %s within %g s" % (wanted, timeout)
        if not came:
            why += "; nothing came"
        else:
            shown = [_described(e) for e in came[-12:]]
            if len(came) > 12:
                shown.insert(0, "(%d before)" % (len(came) - 12))
            why += "; came instead:\n  " + "\n  ".join(shown)
        errors = self.errors
        if errors:
            why += "\np03 simulate said:\n  " + "\n  ".join(errors[-10:])
        return why

    # ---- what the test does ----

    def step(self, text, timeout=5.0):
        """Steps of live control, a line each ("hold 800 kg", "now T", "unplug 1s", "run FILE"),
        as --control stdin takes them: one after another as a scenario's do, "now STEP" at once.
        Returns once the indicator has taken them all (so that the next frame shows them), with
        the event of the last; fails when it refuses one. The events after the one wait_for
        returned last are still there for it."""
        lines = [line.strip() for line in text.splitlines()]
        lines = [line for line in lines if line and not line.startswith("#")]
        if not lines:
            raise ValueError("no step in %r" % text)
        with self._changed:
            start = len(self._events)
            numbers = list(range(self._lines_written + 1, self._lines_written + 1 + len(lines)))
            self._lines_written += len(lines)
        # Written outside the lock: the events it brings are read meanwhile.
        try:
            self._process.stdin.write("".join(line + "\n" for line in lines))
            self._process.stdin.flush()
        except (BrokenPipeError, ValueError):
            with self._changed:
                came = self._events[start:]
            raise ScaleError(self._missed("live event for %r" % text, timeout, came, True))
        with self._changed:
            deadline = time.monotonic() + timeout
            taken = {}
            seen = start
            while len(taken) < len(numbers):
                while seen < len(self._events):
                    e = self._events[seen]
                    seen += 1
                    if e.get("event") == "live" and e.get("line") in numbers:
                        taken[e["line"]] = e
                left = deadline - time.monotonic()
                if len(taken) == len(numbers):
                    break
                if self._ended or left <= 0:
                    raise ScaleError(self._missed("live event for %r" % text, timeout, self._events[start:],
                                                  self._ended))
                self._changed.wait(left)
        refused = [e for e in taken.values() if e.get("error")]
        if refused:
            raise ScaleError("p03 simulate refused %r: %s" % (refused[0]["text"], refused[0]["error"]))
        return taken[numbers[-1]]

    def stop(self, timeout=10.0):
        """Ends the indicator as Ctrl-C does and returns its exit status (it stays stopped)."""
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        for reader in self._readers:
            reader.join(timeout)
        for stream in (self._process.stdin, self._process.stdout, self._process.stderr):
            try:
                stream.close()
            except (BrokenPipeError, OSError):
                pass
        if self._made_folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        return self._process.returncode

    @property
    def running(self):
        return self._process.poll() is None

    @property
    def pid(self):
        return self._process.pid

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


def _new_folder():
    import tempfile
    return tempfile.mkdtemp(prefix="p03sim-")

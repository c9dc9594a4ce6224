"""p03sim's fixture as a program's tests use it: p03_scale drives p03 simulate, and a reader of the
test's own reads the frames on the link as the program under test would. Nothing here waits for
a time: the tests wait for the indicator's events and for the frames the reader reads."""
import os
import time

import pytest
import serial

from p03sim import ScaleError

STX, CR = 0x02, 0x0D
FACTORS = {0: 100, 1: 10, 2: 1, 3: 0.1, 4: 0.01, 5: 0.001}  # SWA bits 0-2


class Reader:
    """The program under test: a weighbridge's reader of its scale, on a serial port of its own."""

    def __init__(self, link):
        self.port = serial.Serial(link, 4800, timeout=3)  # a pty keeps no parity bit: 8N1

    def frame(self):
        while True:
            start = self.port.read(1)
            if not start:
                raise TimeoutError("the scale sent nothing for 3 s")
            if start[0] == STX:
                break
        body = self.port.read(16)
        assert len(body) == 16 and body[15] == CR, body
        swa, swb = body[0], body[1]
        factor = FACTORS[swa & 7]
        sign = -1 if swb & 0x02 else 1
        return {"weight": sign * int(body[3:9]) * factor, "tare": int(body[9:15]) * factor,
                "net": bool(swb & 0x01), "overload": bool(swb & 0x04), "motion": bool(swb & 0x08)}

    def until(self, wanted, most=40):
        """The first of the next frames that is as wanted (a dict of values), and those before it."""
        seen = []
        for _ in range(most):
            frame = self.frame()
            seen.append(frame)
            if all(frame[k] == v for k, v in wanted.items()):
                return frame, seen[:-1]
        raise AssertionError("no frame with %r in %d frames: %r" % (wanted, most, seen))

    def close(self):
        self.port.close()


@pytest.fixture
def reader():
    readers = []

    def open_reader(link):
        readers.append(Reader(link))
        return readers[-1]

    yield open_reader
    for r in readers:
        r.close()


def test_tare_and_zero_take_what_the_reader_was_shown(p03_scale, reader):
    scale = p03_scale("--display", "2", "--rate", "20", scenario="hold 800 kg\n", frames=True)
    program = reader(scale.link)
    program.until({"weight": 800})
    program.port.write(b"T\r\n")
    assert scale.wait_for("command", command="T")["effect"] == "tare 800 kg"
    shown = scale.wait_for("frame", net=True)
    assert shown["reading"]["tare_value"] == 800 and shown["reading"]["value"] == 0
    net, before = program.until({"net": True})
    assert net == {"weight": 0, "tare": 800, "net": True, "overload": False, "motion": False}
    assert all(f["weight"] == 800 and not f["net"] for f in before)

    program.port.write(b"C\r\n")
    scale.wait_for("command", command="C", effect="tare cleared")
    program.until({"net": False, "weight": 800})
    program.port.write(b"Z\r\n")
    assert scale.wait_for("command", command="Z", done=True)["effect"] == "zero at 800 kg"
    zero, before = program.until({"weight": 0})
    assert not zero["net"] and all(f["weight"] == 800 for f in before)


def test_a_zero_in_motion_is_refused_and_the_reader_keeps_its_weight(p03_scale, reader):
    scale = p03_scale("--display", "2", "--rate", "20", scenario="hold 5 kg\n")
    program = reader(scale.link)
    # The step is taken before the command is written: the two cannot cross.
    scale.step("motion on")
    program.port.write(b"Z\r\n")
    refused = scale.wait_for("command", command="Z")
    assert (refused["done"], refused["effect"]) == (False, "refused: in motion")
    moving, _ = program.until({"motion": True})
    assert moving["weight"] == 5
    scale.step("motion off")
    program.port.write(b"Z\r\n")
    assert scale.wait_for("command", command="Z")["done"]
    program.until({"weight": 0, "motion": False})


def test_steps_written_together_settle_in_turn(p03_scale, reader):
    scale = p03_scale("--display", "2", "--rate", "20")
    program = reader(scale.link)
    scale.step("ramp 0 -> 500 kg 0.5s\nsettle 0.5s\nhold 500 kg")
    assert [scale.wait_for("step")["step"] for _ in range(3)] == ["ramp 0 -> 500 kg 0.5s", "settle 0.5s",
                                                                   "hold 500 kg"]
    still, before = program.until({"motion": False, "weight": 500})
    moving = [f for f in before if f["motion"]]
    assert len(moving) >= 10, before  # a second of ramp and settle at 20 frames a second
    assert any(f["weight"] != 500 for f in moving[-8:]), "no swing while it settled"
    assert all(f == still for f in [program.frame() for _ in range(5)])


def test_a_silence_sends_nothing_until_it_ends(p03_scale, reader):
    scale = p03_scale("--display", "2", "--rate", "20", scenario="hold 3 kg\n")
    program = reader(scale.link)
    program.until({"weight": 3})
    scale.step("silent 1s\nhold 7 kg")
    taken = time.monotonic()
    # What was sent before the silence began is all the reader has; nothing comes after it.
    program.port.reset_input_buffer()
    after = program.frame()
    assert time.monotonic() - taken >= 0.9
    assert after["weight"] == 7
    silence = scale.wait_for("step", step="silent 1s")
    assert scale.wait_for("step", step="hold 7 kg")["t"] == silence["t"] + 1


def test_an_unplugged_link_hangs_up_the_reader_and_comes_back_at_the_same_path(p03_scale, reader):
    scale = p03_scale("--display", "2", "--rate", "20", scenario="hold 9 kg\n")
    program = reader(scale.link)
    program.until({"weight": 9})
    scale.step("unplug 1s")
    pulled = scale.wait_for("unplug")
    assert pulled["seconds"] == 1
    # As a pulled adapter: the open port reads an end, and the device is gone until it is back.
    with pytest.raises(serial.SerialException, match="returned no data"):
        while True:
            program.frame()
    with pytest.raises(serial.SerialException, match="No such file or directory"):
        serial.Serial(scale.link, 4800)
    plugged = scale.wait_for("plug")
    assert plugged["t"] >= pulled["t"] + 1
    again = reader(scale.link)
    assert again.frame()["weight"] == 9


def test_what_did_not_come_fails_with_what_came_instead(p03_scale):
    scale = p03_scale("--tcp", "0", scenario="hold 1 kg 0.2s\nhold 2 kg\n")
    assert scale.address[0] == "127.0.0.1" and scale.address[1] > 0 and scale.link is None
    with pytest.raises(ScaleError) as missed:
        scale.wait_for("step", step="hold 3 kg", timeout=1)
    assert "no step event step='hold 3 kg' within 1 s; came instead:\n  step 'hold 1 kg 0.2s' at 0 s" in str(missed.value)
    assert "step 'hold 2 kg' at 0.2 s" in str(missed.value)
    with pytest.raises(ScaleError, match="p03 simulate refused 'hold 5 lb': 'lb' is not this indicator's unit"):
        scale.step("hold 5 lb")
    # A step refused is said on standard error too, which the scale keeps.
    scale.wait_for("live", error=lambda e: e is not None)
    assert any("'lb' is not this indicator's unit" in line for line in scale.errors)
    assert scale.log()[0]["event"] == "step"


def test_the_fixture_stops_its_scales_and_fails_a_test_whose_scale_failed(pytester, request):
    pytester.makepyfile("""
        import os, signal

        started = []

        def test_two_scales(p03_scale):
            started.extend([p03_scale(), p03_scale("--rate", "5")])

        def test_they_were_stopped():
            assert [s.running for s in started] == [False, False]

        def test_a_scale_that_was_killed(p03_scale):
            os.kill(p03_scale().pid, signal.SIGKILL)
    """)
    p03 = os.path.join(str(request.config.invocation_params.dir), request.config.getoption("--p03"))
    result = pytester.runpytest("--p03", p03)
    result.assert_outcomes(passed=3, errors=1)
    result.stdout.fnmatch_lines(["*ERROR at teardown of test_a_scale_that_was_killed*",
                                 "*p03 simulate ended with status -9*"])

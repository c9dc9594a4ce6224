"""The pytest plugin of p03sim: the fixture p03_scale.

    def test_tare(p03_scale):
        scale = p03_scale("--display", "1", scenario="hold 800 kg\\n")
        ...                                    # the program under test opens scale.link
        scale.wait_for("command", command="T", done=True)

p03_scale(*ARGS, scenario=TEXT, frames=False) starts a p03 simulate of its own for the test (on a
new pty unless ARGS give a place), waits for it to be ready and gives its Scale; every scale it
started is stopped at the end of the test, and one that did not end cleanly fails it. pytest loads
the plugin by itself once p03sim is installed; --p03 PATH runs another p03 than the one on PATH.
"""

import os

import pytest

from . import Scale, ScaleError


def pytest_addoption(parser):
    parser.getgroup("p03sim").addoption(
        "--p03", default="p03", metavar="PATH",
        help="the p03 program that p03_scale runs (default: p03 on the PATH)")


@pytest.fixture
def p03_scale(request, tmp_path_factory):
    program = request.config.getoption("--p03")
    if os.sep in program or (os.altsep and os.altsep in program):
        program = os.path.join(str(request.config.invocation_params.dir), program)
    scales = []

    def start(*args, scenario=None, frames=False):
        scale = Scale(*args, scenario=scenario, frames=frames, folder=tmp_path_factory.mktemp("p03_scale"),
                      p03=program)
        scales.append(scale)
        return scale

    yield start
    troubles = []
    for scale in scales:
        status = scale.stop()
        if status != 0:
            troubles.append("p03 simulate ended with status %s:\n  %s" % (status, "\n  ".join(scale.errors)))
    if troubles:
        raise ScaleError("\n".join(troubles))

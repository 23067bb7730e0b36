# SPDX-License-Identifier: MIT
"""The type stub as a type checker reads it: what editors are told of the package."""

import importlib.util
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import vantix

USES = textwrap.dedent("""\
    from typing import assert_type
    import numpy as np
    import numpy.typing as npt
    import vantix

    c = vantix.load("x.sr")
    assert_type(c.decode("uart:rx=CH1"), list[vantix.Annotation])
    assert_type(c.decode(["uart:rx=CH1"], "uart=rx-data", True), npt.NDArray[np.void])
    assert_type(c.decode("uart:rx=CH1", as_array=True), npt.NDArray[np.void])
    assert_type(c.decode("uart:rx=CH1", as_array=len(c) > 0), list[vantix.Annotation] | npt.NDArray[np.void])
    assert_type(c.decode("uart:rx=CH1")[0].texts, tuple[str, ...])
    with vantix.open(virtual=True, mode="extclock 16ch 32Kbit") as d:
        assert_type(d.external_clock, bool)
        assert_type(d.capture(clock_rate="10MHz"), vantix.Capture)
        d.capture(clock_rate=2.5e6)
        p = d.pattern(["CH1=clock:1MHz"], recording=c, range=(0, None))
        assert_type(p.sources[0].worst_edge_ns, float)
        assert_type(d.generate(signals="CH1=uart:115200:Hi", once=False), vantix.Pattern | None)
        d.generate(vantix.pattern("CH1=clock:1MHz", words=256))
""")


def mypy(tmp_path, code):
    (tmp_path / "uses.py").write_text(code)
    env = dict(os.environ, MYPYPATH=os.path.dirname(os.path.dirname(vantix.__file__)))
    return subprocess.run(["mypy", "--no-incremental", "--cache-dir", os.devnull, "--python-executable", sys.executable,
                           str(tmp_path / "uses.py")], env=env, capture_output=True, text=True)


@pytest.mark.skipif(not shutil.which("mypy"), reason="mypy is not installed")
def test_the_stub_types_decode_and_capture(tmp_path):
    done = mypy(tmp_path, USES)
    assert done.returncode == 0, done.stdout
    wrong = mypy(tmp_path, USES + "assert_type(c.decode('uart:rx=CH1'), npt.NDArray[np.void])\nc.decode(3)\n")
    assert wrong.stdout.count("error:") == 2, wrong.stdout


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed for this python")
def test_the_stub_matches_the_module(tmp_path):
    # Every name, signature and default of the stub against the module as it is built.
    package = os.path.dirname(os.path.dirname(vantix.__file__))
    allowlist = os.path.join(os.path.dirname(__file__), "stubtest-allowlist.txt")
    env = dict(os.environ, MYPYPATH=package, PYTHONPATH=package)
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "vantix", "--allowlist", allowlist], env=env,
                          cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr

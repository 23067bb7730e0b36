# SPDX-License-Identifier: MIT
"""The type stub as a type checker reads it: what editors are told of the package."""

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

# SPDX-License-Identifier: MIT
"""Helpers for the package's tests: the command line they compare with, run on the virtual instrument."""

import os
import subprocess

import pytest


def run_cli(args, virtual="", check=True):
    """Run the vantix program on the virtual instrument with these VANTIX_VIRTUAL options."""
    env = dict(os.environ, VANTIX_VIRTUAL=virtual)
    env.pop("VANTIX_KIT", None)
    done = subprocess.run([os.environ["VANTIX_CLI"], *args], env=env, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"vantix {' '.join(args)}: {done.stderr}")
    return done


@pytest.fixture
def cli():
    if "VANTIX_CLI" not in os.environ:
        pytest.skip("VANTIX_CLI names no vantix program")
    return run_cli

# SPDX-License-Identifier: MIT
"""pytest plug-in: the vantix_device fixture, an open instrument for one test.

It is the virtual instrument unless ``--vantix-device=usb`` is given (the attached instrument), so
one test file runs in CI and on the bench. A VANTIX_VIRTUAL option list in the environment, or
``--vantix-device=LIST`` ("type=7,uart=1:115200:Hi"), sets the virtual instrument's options.
"""

import os

import pytest


def pytest_addoption(parser):
    parser.addoption("--vantix-device", default=None, metavar="usb|LIST",
                     help="vantix_device: 'usb' for the attached instrument, or a virtual option list "
                          "(default: the virtual instrument, with VANTIX_VIRTUAL's options)")


@pytest.fixture
def vantix_device(request):
    """An open vantix.Device, closed after the test."""
    import vantix

    choice = request.config.getoption("--vantix-device")
    if choice == "usb":
        virtual = None
    elif choice:
        virtual = choice
    else:
        virtual = os.environ.get("VANTIX_VIRTUAL") or True
    with vantix.open(virtual=virtual) as device:
        yield device

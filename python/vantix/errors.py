# SPDX-License-Identifier: MIT
"""The exceptions of the vantix package: one class a kind of failure, each with the one-line
message the command line prints. ``result`` holds the library's result code where one failed."""


class VantixError(Exception):
    """Any failure of the instrument, a file or a decoder."""

    result: "int | None" = None


class OpenError(VantixError):
    """The instrument cannot be found or opened (no device, no permission, the library's version)."""


class TransferError(VantixError):
    """A command or a read to the instrument failed; ``result`` is the library's result code."""


class CircuitError(VantixError):
    """The circuit cannot be loaded or does not answer (DownLoad or the module query failed)."""


class ArgumentError(VantixError, ValueError):
    """A bad argument: an interval, a channel, a pattern, a decoder spec, a missing analyzer."""


class CaptureTimeoutError(VantixError, TimeoutError):
    """A capture or a single generation did not end in time; the module was stopped."""


class FileError(VantixError, OSError):
    """A file cannot be read or written, or is no sigrok session."""


class DecodeError(VantixError):
    """A decoder failed while decoding."""


class VantixWarning(UserWarning):
    """What the command line prints as a warning (pattern channels that are not played)."""

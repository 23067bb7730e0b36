# SPDX-License-Identifier: MIT
'''
A decoder that fails: it raises once it has seen a few edges, so the tests see how a decoder's
exception is reported.
'''

from .pd import Decoder

# SPDX-License-Identifier: MIT
'''
A stacked decoder that fails: it raises on a packet from the UART below it, so the tests see how
an exception in a stacked decoder is reported.
'''

from .pd import Decoder

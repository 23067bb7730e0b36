// SPDX-License-Identifier: MIT
// The shared library is the core archive linked whole; its exports are listed in vantix.map.

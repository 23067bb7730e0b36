# SPDX-License-Identifier: MIT
# Not a decoder: a module beside the tests' decoders that leaves a mark when it is imported, so a
# test sees whether looking a name up imported it.
import os

if os.environ.get('VANTIX_IMPORT_MARK'):
    open(os.environ['VANTIX_IMPORT_MARK'], 'w').close()

// SPDX-License-Identifier: MIT
/* A library user's program, built against an installed libvantix alone (pkg-config or
 * find_package). Runs a download through the progress path with no instrument attached and
 * checks that this headless host got no Qt from the library. Argument: the circuit folder. */
#include <VantixLibIF.h>
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: consumer CIRCUIT_FOLDER/\n", stderr);
        return 2;
    }
    const int32_t version = GetLibVersion();
    const int32_t result = DownLoad(1, 0, "折返しテスト", argv[1]);
    if (dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD) != NULL) {
        fputs("consumer: the library loaded Qt into a host without a QApplication\n", stderr);
        return 1;
    }
    printf("libvantix %x.%02x, DownLoad without an instrument: %d\n", (unsigned)version >> 8,
           (unsigned)version & 0xFFu, (int)result);
    return version == VANTIX_LIB_VERSION && result != VANTIX_OK && result != VANTIX_ERR_FILE_MISSING ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// Builds the test programs' shared precompiled header (GoogleTest and the standard headers); a
// program, so that it is compiled as the test programs are (position-independent executable).
int main() {
    return 0;
}

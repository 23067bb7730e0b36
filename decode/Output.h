// SPDX-License-Identifier: MIT
// One annotation as a line of the command line's output (without the newline):
//   Plain    uart-rx-data: H                 decoder id, row id, the longest text
//   Verbose  1043-1912 uart-rx-data: H       the sample range first, as sigrok-cli's
//                                            --protocol-decoder-samplenum prints it
//   Json     {"decoder":"uart","stack":0,"row":"rx-data","class":"rx-data","start":1043,
//             "end":1912,"texts":["H"]}      one object a line; stack counts the -P options
// Control characters in a text are written \xHH (\uXXXX in JSON), so one annotation stays one line
// and a decoder's text cannot drive the terminal (see TerminalText.h).
#pragma once

#include <string>
#include <vector>

#include "decode/DecodeRun.h"

namespace vantix::decode {

enum class OutputStyle { Plain, Verbose, Json };

std::string annotationLine(const Annotation& a, const std::vector<RunDecoder>& decoders, OutputStyle style);

}  // namespace vantix::decode

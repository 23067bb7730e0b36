// SPDX-License-Identifier: MIT
// A capture written as its samples arrive, a block at a time, so that a capture of any length is
// written in bounded memory: the bytes are writeCapture's for the same samples. The sigrok session,
// VCD, CSV and binary formats stream; a picture and the terminal view need every sample at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "export/CaptureExport.h"

namespace vantix::exporter {

namespace detail {
class Sink;
class Body;
struct View;
}  // namespace detail

class CaptureStream {
public:
    // Whether the format can be written this way.
    static bool streams(Format format);
    // A stream into path (staged as writeCapture stages it) or an open descriptor, for a capture
    // whose header is given: everything but its samples (packed, samples and slot left null),
    // which come through write() in header.unitSize bytes each. nullptr with the reason when the
    // header, the range or the format is unusable, or the file cannot be created.
    static std::unique_ptr<CaptureStream> toFile(const std::string& path, Format format,
                                                 const Capture& header, Range range, std::string* reason);
    static std::unique_ptr<CaptureStream> toFd(int fd, Format format, const Capture& header, Range range,
                                               std::string* reason);
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // The capture's next count samples, from its sample 0 on; those outside the range are passed
    // over. False once a write has failed (finish() says why) or the range is complete.
    bool write(const uint8_t* packed, int64_t count);
    // After the last sample: empty once the file is whole (a staged file is then renamed into
    // place), else why it is not; a staged file is then removed and the path left as it was.
    std::string finish();

private:
    CaptureStream();
    static std::unique_ptr<CaptureStream> open(std::unique_ptr<detail::Sink> sink, Format format,
                                               const Capture& header, Range range, std::string* reason);

    std::unique_ptr<detail::Sink> sink_;
    std::unique_ptr<detail::View> view_;
    std::unique_ptr<detail::Body> body_;
    int unitSize_ = 1;
    int64_t seen_ = 0;  // samples of the capture passed to write()
};

}  // namespace vantix::exporter

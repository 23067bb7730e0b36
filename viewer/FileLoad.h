// SPDX-License-Identifier: MIT
// A capture file read for the viewer a chunk at a time, so a long read shows how far it is and can
// be stopped between chunks: a sigrok session, or a VCD or CSV (told by their first bytes or name,
// as the command line tells them); and what of the file the viewer leaves out, said in one line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/LogicCapture.h"
#include "export/SigrokSessionReader.h"

namespace vantix::viewer {

struct LoadedFile {
    std::optional<capture::LogicCapture> capture;  // nullopt when refused or cancelled
    bool cancelled = false;
    bool text = false;  // read as VCD or CSV
    exporter::SessionFault fault = exporter::SessionFault::None;
    std::string reason;               // the reader's one line when refused
    std::vector<std::string> analog;  // channels of the file the viewer does not show
};

// progress gets the fraction of the samples read after each chunk; cancelled is asked before each
// one, and a true answer ends the read with cancelled set and nothing kept.
LoadedFile loadCaptureFile(const std::string& path, const std::function<void(double)>& progress = {},
                           const std::function<bool()>& cancelled = {});

// 「アナログチャンネル 2 本（A1、A2）は表示しません（ロジックチャンネルのみ表示します）。」: one line
// for what the file holds that is not shown; empty when it is shown whole.
std::string leftOutText(const LoadedFile& file);

}  // namespace vantix::viewer

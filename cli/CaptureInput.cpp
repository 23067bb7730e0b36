// SPDX-License-Identifier: MIT
#include "cli/CaptureInput.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "cli/StdinSession.h"
#include "common/TerminalText.h"
#include "export/SigrokSessionReader.h"
#include "export/TextCaptureReader.h"

namespace vantix::cli {
namespace {

// The reader names the file it read; standard input's copy is named as standard input.
std::string namedAs(std::string text, const std::string& path, const std::string& shown) {
    if (path == shown || path.empty()) return text;
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + shown.size()))
        text.replace(at, path.size(), shown);
    return text;
}

capture::LogicCapture readSessionFile(const std::string& path, const std::string& shown) {
    std::string error;
    exporter::SessionFault fault = exporter::SessionFault::None;
    std::string note;
    auto capture = exporter::readSigrokSession(path, error, {}, &fault, &note);
    if (!capture) {
        throw CliError(kExitUsage, shown + ": " + namedAs(error, path, shown));
    }
    if (!note.empty())
        std::fprintf(stderr, "vantix: %s\n", vantix::terminalText(shown + ": " + note).c_str());
    return std::move(*capture);
}

capture::LogicCapture parseText(std::string_view text, const std::string& shown) {
    std::string error;
    auto capture = exporter::parseTextCapture(text, error);
    if (!capture) throw CliError(kExitUsage, shown + ": " + error);
    return std::move(*capture);
}

// Said as such: read as a CSV, an empty input would be "no header row".
constexpr const char* kEmptyStdin = "standard input is empty: there is no capture to read";

std::string emptyFile(const std::string& path) {
    return "'" + path + "' is empty: there is no capture to read";
}

}  // namespace

bool readsAsSession(const std::string& path) {
    if (path == "-") return false;
    char head[5] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    return !exporter::isTextCapture(std::string_view(head, static_cast<std::size_t>(in.gcount())), path);
}

namespace {

// A file whose kind is known, read whole; shown names it in messages.
capture::LogicCapture readKnownFile(const std::string& file, const std::string& shown, bool session) {
    if (session) return readSessionFile(file, shown);
    exporter::FileText text(file);
    std::string error;
    exporter::SessionFault fault = exporter::SessionFault::None;
    auto capture = exporter::readTextCapture(text, error, &fault);
    if (!capture) {
        if (fault != exporter::SessionFault::Unreadable) throw CliError(kExitUsage, shown + ": " + error);
        throw CliError(kExitUsage, file == shown ? "cannot read '" + file + "'" : "cannot read " + shown);
    }
    return std::move(*capture);
}

}  // namespace

capture::LogicCapture readCaptureInput(const std::string& path) {
    if (path == "-") {
        const auto copy = StdinSession::take();
        if (copy) {
            struct stat info {};
            if (::stat(copy->path().c_str(), &info) == 0 && info.st_size == 0)
                throw CliError(kExitUsage, kEmptyStdin);
            return readKnownFile(copy->path(), "standard input", copy->isSession());
        }
        // No temporary file could hold the text: std::cin reads it whole, from its first byte.
        std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (std::cin.bad()) throw CliError(kExitUsage, "cannot read standard input");
        if (bytes.empty()) throw CliError(kExitUsage, kEmptyStdin);
        return parseText(bytes, "standard input");
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw CliError(kExitUsage, "cannot open '" + path + "'");
    if (!S_ISREG(info.st_mode)) throw CliError(kExitUsage, "'" + path + "' is not a file");
    if (info.st_size == 0) throw CliError(kExitUsage, emptyFile(path));
    return readKnownFile(path, path, readsAsSession(path));
}

bool streamCaptureInput(const std::string& path,
                        const std::function<bool(const exporter::SessionHeader&)>& onHeader,
                        const std::function<bool(const uint8_t*, int64_t)>& onSamples, int unreadableSession,
                        const InputProgress& progress) {
    std::unique_ptr<StdinSession> copy;
    std::string file = path;
    bool session = false;
    if (path == "-") {
        copy = StdinSession::take(progress.copying);
        if (!copy) return false;
        file = copy->path();
        session = copy->isSession();
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0 && info.st_size == 0) throw CliError(kExitUsage, kEmptyStdin);
    } else {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        if (info.st_size == 0) throw CliError(kExitUsage, emptyFile(path));
        session = readsAsSession(path);
    }
    const std::string shown = copy ? "standard input" : path;
    std::string error;
    exporter::SessionFault fault = exporter::SessionFault::None;
    if (session) {
        int64_t total = 0, done = 0;
        const auto header = [&](const exporter::SessionHeader& h) {
            total = h.capture.sampleCount;
            return onHeader(h);
        };
        const auto samples = [&](const uint8_t* data, int64_t count) {
            done += count;
            if (progress.share && total > 0)
                progress.share(static_cast<double>(done) / static_cast<double>(total));
            return onSamples(data, count);
        };
        if (!exporter::streamSigrokSession(file, header, samples, error, &fault)) {
            throw CliError(fault == exporter::SessionFault::Invalid ? kExitUsage : unreadableSession,
                           shown + ": " + namedAs(error, file, shown));
        }
        return true;
    }
    exporter::FileText text(file);
    const auto header = [&](const capture::LogicCapture& capture) {
        return onHeader(exporter::SessionHeader{capture, {}, {}});
    };
    if (!exporter::streamTextCapture(text, header, onSamples, error, &fault, progress.share)) {
        if (fault == exporter::SessionFault::Invalid) throw CliError(kExitUsage, shown + ": " + error);
        throw CliError(kExitUsage, copy ? "cannot read standard input" : "cannot read '" + path + "'");
    }
    return true;
}

}  // namespace vantix::cli

// SPDX-License-Identifier: MIT
// DownLoad: choose, read and check the circuit file, then drive the configuration sequence.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "lib/CommandSub.h"
#include "lib/InitSub.h"
#include "lib/Splash.h"
#include "lib/UsbSub.h"
#include "lib/wire/CircuitFile.h"

namespace vantix {
namespace {

constexpr std::string_view kCaption = "ダウンロード";
constexpr std::string_view kMessage = "ロジックアナライザ回路をダウンロードしています。";

// Move-only owner of an open file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

enum class FileRead { Read, Missing, TooLarge };

// Read a whole regular file in one go, unless it is larger than any circuit; a file that grows
// while it is read is cut at that size and then fails its sum.
FileRead readWholeFile(const std::string& path, std::string& text) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return FileRead::Missing;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::Missing;
    if (static_cast<uint64_t>(st.st_size) > wire::kMaxCircuitFileBytes) return FileRead::TooLarge;
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (n < 0) return FileRead::Missing;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    return FileRead::Read;
}

// Module 0's configuration port, with the progress display. The configuration commands go
// through a transfer queue: their results are not needed one by one, so nothing waits for each,
// but every status read and the closing of the display wait until all of them have ended.
class DevicePort final : public wire::ConfigPort {
public:
    explicit DevicePort(Progress& progress) : progress_(progress) {}
    DevicePort(const DevicePort&) = delete;
    DevicePort& operator=(const DevicePort&) = delete;
    // The display never outlives a download that showed it.
    ~DevicePort() override {
        queue_.drain();
        if (shown_) progress_.close();
    }

    // A failed transfer may mean a device that has stopped answering, where every further frame
    // would wait its whole time-out: the status is read at once. While the device answers with
    // nSTATUS high the stream goes on as before; otherwise nothing more is sent, and the next
    // status check gets that answer, so the result is the one that check would have found.
    void send(int32_t code, std::span<const uint8_t> bytes) override {
        if (early_) return;
        queue_.makeRoom();
        if (queue_.failed() && !answersAlive()) return;
        std::array<uint32_t, 8> words{};
        for (std::size_t j = 0; j < bytes.size(); ++j) words[j / 4] |= uint32_t{bytes[j]} << (8 * (j % 4));
        queueCommand(queue_, cmd::kConfigModule, code,
                     std::span<const uint32_t>(words.data(), bytes.size() / 4));
        if (queue_.failed()) answersAlive();
    }
    uint8_t readStatus() override {
        if (early_) return *std::exchange(early_, std::nullopt);
        queue_.drain();
        queue_.clearFailure();
        std::array<uint32_t, 2> reply{};
        const int32_t r = ReceiveData(cmd::kConfigModule, cmd::kConfigStatus, cmd::kStatusReplyBytes,
                                      reply.data(), static_cast<int32_t>(reply.size() - 1));
        return r == VANTIX_OK ? static_cast<uint8_t>(reply[0] & 0xFF) : 0;
    }
    void showProgress() override {
        progress_.show(kCaption, kMessage);
        shown_ = true;
    }
    void setProgress(int position) override { progress_.setProgress(position); }
    void closeProgress() override {
        queue_.drain();
        progress_.close();
        shown_ = false;
    }

private:
    // Read the status now; false (the answer kept for the next check) unless nSTATUS is high.
    bool answersAlive() {
        const uint8_t answer = readStatus();
        if ((answer & status::kConfNStatus) != 0) return true;
        early_ = answer;
        return false;
    }

    Progress& progress_;
    bool shown_ = false;
    PipeQueue queue_;
    std::optional<uint8_t> early_;  // a status read after a failed transfer, for the next check
};

// Read and check the file; VANTIX_OK with image filled, or 1026/1027 with nothing sent.
int32_t loadCircuit(int32_t deviceType, const std::string& path, std::string_view fileName,
                    wire::TransferPath route, const SumLookup& sums, wire::CircuitImage& image) {
    std::string text;
    switch (readWholeFile(path, text)) {
        case FileRead::Missing:
            return VANTIX_ERR_FILE_MISSING;
        case FileRead::TooLarge:
            return VANTIX_ERR_FILE_CONTENT;
        case FileRead::Read:
            break;
    }
    const std::optional<uint32_t> expected = sums(deviceType, fileName);
    if (!expected) return VANTIX_ERR_FILE_CONTENT;
    if (wire::parseCircuit(text, wire::lineValues(route), image) != wire::ParseStatus::Ok) {
        return VANTIX_ERR_FILE_CONTENT;
    }
    if (image.sum != *expected || !wire::carriable(image, route)) return VANTIX_ERR_FILE_CONTENT;
    return VANTIX_OK;
}

}  // namespace

int32_t downloadCircuit(int32_t deviceType, uint32_t hardwareInfo, const char* modeName, const char* folder,
                        const SumLookup& sums) {
    const std::optional<std::string_view> baseName =
        wire::circuitBaseName(modeName != nullptr ? modeName : "", deviceType);
    if (!baseName) return VANTIX_ERR_UNKNOWN_MODE;
    const wire::TransferPath route = wire::transferPath(deviceType, hardwareInfo);
    wire::CircuitImage image;
    try {
        std::string fileName(*baseName);
        fileName += ".ttf";
        const std::string path = std::string(folder != nullptr ? folder : "") + fileName;
        const int32_t loaded = loadCircuit(deviceType, path, fileName, route, sums, image);
        if (loaded != VANTIX_OK) return loaded;
    } catch (...) {
        return VANTIX_ERR_FILE_MISSING;  // e.g. memory for the file's text ran out
    }
    try {
        DevicePort port(splash());
        switch (wire::runConfiguration(image, route, port)) {
            case wire::ConfigOutcome::Configured:
                return VANTIX_OK;
            case wire::ConfigOutcome::NStatusLow:
                return VANTIX_ERR_NSTATUS;
            case wire::ConfigOutcome::NotConfigured:
                break;
        }
    } catch (...) {
        // Nothing in the sequence is expected to throw; never let it cross the C interface.
    }
    return VANTIX_ERR_CONF_DONE;
}

}  // namespace vantix

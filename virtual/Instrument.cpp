// SPDX-License-Identifier: MIT
#include "virtual/Instrument.h"

#include <algorithm>

#include "common/protocol/Commands.h"
#include "common/protocol/Modes.h"
#include "common/protocol/Status.h"
#include "common/protocol/UsbLink.h"
#include "virtual/Analyzer.h"
#include "virtual/Generator.h"
#include "virtual/Properties.h"

namespace vantix::virt {
namespace {

// The four 16-channel deep-memory modes drop one sample more at the window's start.
int windowShiftFor(const std::string& circuitName) {
    // The match is a substring search, so text before or after the mode name makes no difference.
    // Any other name, an empty one included, gets the ordinary shift.
    const bool sixteen =
        circuitName.find("16ch32k") != std::string::npos || circuitName.find("16ch256k") != std::string::npos;
    return sixteen ? modes::kSixteenChannelWindowShift : modes::kWindowShift;
}

// Builds a reply from 32-bit words, each low byte first, so words({1, 0}) gives eight bytes, 01
// followed by seven zeros.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) appendWord(out, v);
    return out;
}

}  // namespace

// The waveforms of the serial signals are computed once here, whereas the faults are looked up in
// options_ on each transfer, so a test may change those through faults() while the device runs.
Instrument::Instrument(const DeviceOptions& options)
    : options_(options), clock_(options.clock, options.clockStep), serialSignals_(options.serialSignals) {}

Instrument::~Instrument() = default;

std::optional<std::size_t> Instrument::transfer(uint8_t endpoint, std::span<uint8_t> buffer) {
    // The count starts at 1 and includes transfers that fail, so a fault number of 0 can never
    // match and means no fault.
    const uint64_t n = ++transfers_;
    const Faults& f = options_.faults;
    // Unplugging latches: every transfer from number unplugAt on fails, even if the fault is
    // cleared later.
    if (f.unplugAt != 0 && n >= f.unplugAt) unplugged_ = true;
    // A transfer failed by number returns before pending_ is touched, so a reply that was waiting
    // can still be fetched by the next read.
    if (unplugged_ || f.failTransfer == n) return std::nullopt;
    if ((endpoint & usb::kEndpointDirIn) == 0) {
        if (endpoint != usb::kCommandPipe && endpoint != usb::kBulkPipe) return std::nullopt;
        // An unread reply is overwritten. A command without an answer stores an empty vector,
        // which still counts as pending, so the next read succeeds with 0 bytes instead of
        // failing.
        pending_ = frame(buffer);
        return buffer.size();
    }
    if (endpoint != usb::kReplyPipe) return std::nullopt;
    ++reads_;
    // A device that never answers, or was asked nothing, NAKs until the host gives up.
    if ((f.muteAt != 0 && n >= f.muteAt) || !pending_) return std::nullopt;
    std::size_t size = std::min(pending_->size(), buffer.size());
    // The cut is taken from the size of the host's buffer, not of the reply: with a buffer of 8
    // bytes, an 8-byte reply shrinks to 4, while a 4-byte reply stays whole.
    if (f.shortReply == reads_) size = std::min(size, buffer.size() / 2);
    std::copy_n(pending_->begin(), size, buffer.begin());
    // The reply is used up even when it did not fit the buffer. The remainder is lost, and another
    // read fails until a new command arrives.
    pending_.reset();
    return size;
}

std::vector<uint8_t> Instrument::frame(std::span<const uint8_t> bytes) {
    if (bytes.size() < static_cast<std::size_t>(cmd::kCommandWordBytes)) return {};
    // The command word arrives low byte first and carries both the module number and the command
    // code.
    const auto word = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    const int module = cmd::moduleOf(word);
    const int code = cmd::codeOf(word);
    const auto payload = bytes.subspan(cmd::kCommandWordBytes);
    // Only these codes are taken from the configuration module's number. Its other codes fall
    // through to the status, property and module handling below.
    if (module == cmd::kConfigModule && (code == cmd::kStartCircuit || code == cmd::kReadHardwareInfo ||
                                         (code >= cmd::kConfigBegin && code <= cmd::kConfigData32)))
        return configCommand(code, payload);
    if (code == cmd::kReadStatus) {
        // The clock is told first, so in step mode the status below is already that of the time
        // after the step.
        clock_.statusRead();
        return statusAndProperty(module);
    }
    if (code == cmd::kReadWideProperty) return wideProperty(module);
    if (running_ && modules_[module]) return modules_[module]->command(code, payload, clock_.now());
    return {};
}

std::vector<uint8_t> Instrument::configCommand(int code, std::span<const uint8_t> payload) {
    // A frame shorter than its command promises feeds the bytes it has, since first() must not be
    // asked for more than the payload holds.
    auto feed = [&](std::size_t count) { receiver_.feed(payload.first(std::min(count, payload.size()))); };
    switch (code) {
        case cmd::kReadHardwareInfo:
            return words({options_.hardwareInfo, 0});
        case cmd::kConfigBegin:
            // Configuration clears the FPGA: the running circuit is gone until the next start.
            receiver_.reset();
            configStatusReads_ = 0;
            nStatusDropped_ = false;
            running_ = false;
            modules_ = {};
            // generators_ points into modules_ without owning anything, so the two have to be
            // emptied together. inputAt would otherwise follow pointers to destroyed modules.
            generators_.clear();
            break;
        case cmd::kConfigData8:
            feed(8);
            break;
        case cmd::kConfigData5:
            feed(5);
            break;
        case cmd::kConfigData1:
            feed(1);
            break;
        case cmd::kConfigData32:
            feed(32);
            break;
        case cmd::kConfigStatus: {
            ++configStatusReads_;
            const uint32_t dropAt = options_.faults.dropNStatusAt;
            // The drop holds until the next kConfigBegin. With dropAt = 3, the first two status
            // reads can still report success, and the third and later ones cannot.
            if (!receiver_.nStatus() || (dropAt != 0 && configStatusReads_ >= dropAt)) nStatusDropped_ = true;
            const bool done = receiver_.confDone() && !nStatusDropped_ && !options_.faults.neverConfDone;
            const uint32_t byte0 =
                (nStatusDropped_ ? 0 : status::kConfNStatus) | (done ? status::kConfDone : 0);
            return words({byte0, 0});
        }
        case cmd::kStartCircuit:
            startCircuit();
            break;
        default:
            break;
    }
    return {};
}

void Instrument::startCircuit() {
    const Circuit* loaded = receiver_.circuit();
    // A start without a completely loaded circuit is ignored without an error reply. The host can
    // notice only from the zero status and property words that follow.
    if (!loaded || nStatusDropped_ || options_.faults.neverConfDone) return;
    // Copied, so that the running circuit does not depend on what the receiver holds afterwards.
    circuit_ = *loaded;
    running_ = true;
    modules_ = {};
    generators_.clear();
    AnalyzerSetup setup{options_.productId, windowShiftFor(circuit_.name), options_.armDelay,
                        options_.stopDelay, options_.seed};
    for (const ModuleSpec& spec : circuit_.modules) {
        // The mask keeps the index within the 16 slots: number 0x12 would land in slot 2.
        auto& slot = modules_[spec.number & 0xF];
        if (spec.kind == kAnalyzerKind) {
            // The cast is needed because ModuleHost is a private base: the conversion is allowed
            // in this member function but not inside make_unique.
            auto analyzer = std::make_unique<Analyzer>(spec, setup, static_cast<const ModuleHost&>(*this));
            // A forced alignment outlives reconfiguration, so a test may set it before any circuit
            // is running.
            analyzer->forceAlignment(forcedAlignment_);
            slot = std::move(analyzer);
        } else if (spec.kind == kGeneratorKind) {
            slot = std::make_unique<Generator>(spec, options_.stopDelay);
            generators_.push_back(slot.get());
        } else {
            slot = std::make_unique<PlainModule>(spec);
        }
    }
}

// Falsifies only a copy for the property words. The module keeps its true spec and goes on working
// by it.
ModuleSpec Instrument::reported(const ModuleSpec& spec) const {
    ModuleSpec word = spec;
    if (options_.faults.corruptProperties == PropertyFault::Channel) word.channelCode = 0xF;
    if (options_.faults.corruptProperties == PropertyFault::Depth) word.depthCode = 0;
    return word;
}

std::vector<uint8_t> Instrument::statusAndProperty(int module) {
    const Module* m = running_ ? modules_[module].get() : nullptr;
    const uint32_t statusWord = m ? modules_[module]->status(clock_.now()) : 0;
    // Newer models answer for modules 8 to 15 with the status word alone, 4 bytes instead of 8.
    if (newerModel() && module >= 8) return words({statusWord});
    return words({statusWord, m ? propertyWordA(reported(m->spec())) : 0});
}

std::vector<uint8_t> Instrument::wideProperty(int module) {
    const Module* m = running_ ? modules_[module].get() : nullptr;
    return words({m ? propertyWordB(reported(m->spec())) : 0});
}

// Unlike a status command from the host, this does not call clock_.statusRead(), so looking at a
// module leaves a stepping clock where it is.
uint32_t Instrument::statusWord(int module) {
    const Module* m = running_ ? modules_[module & 0xF].get() : nullptr;
    return m ? modules_[module & 0xF]->status(clock_.now()) : 0;
}

void Instrument::forceAlignment(std::optional<uint32_t> bits) {
    forcedAlignment_ = bits;
    for (auto& m : modules_)
        if (m && m->spec().kind == kAnalyzerKind) static_cast<Analyzer&>(*m).forceAlignment(bits);
}

const Generator* Instrument::generator(int module) const {
    // The range is tested before the array is indexed, so a negative number or one above 15 simply
    // yields no generator.
    const Module* m = running_ && module >= 0 && module < 16 ? modules_[module].get() : nullptr;
    return m && m->spec().kind == kGeneratorKind ? static_cast<const Generator*>(m) : nullptr;
}

std::vector<uint32_t> Instrument::patternMemory(int module) const {
    const Generator* g = generator(module);
    return g ? g->memory() : std::vector<uint32_t>{};
}

std::vector<uint32_t> Instrument::playedSamples(int module) const {
    const Generator* g = generator(module);
    return g ? g->playedSamples() : std::vector<uint32_t>{};
}

std::optional<uint32_t> Instrument::generatorOutput(int module, Nanos t) const {
    const Generator* g = generator(module);
    return g ? g->outputAt(t) : std::nullopt;
}

uint32_t Instrument::inputAt(Nanos t, int64_t sampleIndex) const {
    // A source set by a test replaces everything, so the serial signals below are not applied
    // either.
    if (source_) return source_(t);
    // Loopback cable: analyzer channel c sees generator output c while any generator plays.
    uint32_t level = 0;
    bool driven = false;
    for (const Module* g : generators_) {
        if (auto out = g->outputAt(t)) {
            // Generators playing at once are combined by OR: 0x01 and 0x04 give 0x05. The separate
            // flag is needed because a playing generator may output 0, which must not bring back
            // the counter.
            level |= *out;
            driven = true;
        }
    }
    // Otherwise the built-in test signal: a binary counter, channel c toggles every 2^c samples.
    // Serial signals of the options replace either on their own channels.
    return serialSignals_.apply(driven ? level : static_cast<uint32_t>(sampleIndex), t);
}

}  // namespace vantix::virt

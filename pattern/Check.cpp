// SPDX-License-Identifier: MIT
// Decoder set-ups that mirror each protocol source's settings.
#include "pattern/Check.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "decode/DecodeRun.h"
#include "pattern/Builder.h"
#include "pattern/Timing.h"

namespace vantix::pattern {
namespace {

// Pads with zeros to at least the given digits, in capitals, and never cuts a wider value. The
// result is compared character for character with the decoder's text, so padding and case matter.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// These are the words the decoder's parity option takes: a mark bit is constantly one, a space bit
// constantly zero.
const char* parityName(Parity p) {
    switch (p) {
        case Parity::Even:
            return "even";
        case Parity::Odd:
            return "odd";
        case Parity::Mark:
            return "one";
        case Parity::Space:
            return "zero";
        default:
            return "none";
    }
}

// What to run and what should come out. classOrRow may name an annotation class or a whole row;
// checkProtocols tries the class first.
struct Plan {
    decode::DecoderSetup setup;
    std::string classOrRow;
    std::vector<std::string> expected;
    bool addressAndDataOnly = false;
};

// Indexes the channels without checking, so a UART source must hold at least one, I2C two and SPI
// three, in the order used here. Kinds without a decoder give nullopt.
std::optional<Plan> planFor(const Source& s) {
    Plan plan;
    if (const auto* u = std::get_if<Uart>(&s.kind)) {
        // The decoder knows at most 1.5 stop bits; a second one only looks like idle to it.
        plan.setup = {"uart",
                      {{"rx", s.channels[0]}},
                      {{"baudrate", u->baud},
                       {"data_bits", int64_t{u->dataBits}},
                       {"parity", std::string(parityName(u->parity))},
                       {"stop_bits", u->stopHalves == 2 ? 1.0 : 1.5},
                       {"bit_order", std::string(u->msbFirst ? "msb-first" : "lsb-first")},
                       {"invert_rx", std::string(u->inverted ? "yes" : "no")}}};
        plan.classOrRow = "rx-data";
        // A nine-bit 1A5 needs three digits; an eight-bit 5 is written 05.
        for (const uint16_t v : u->data) plan.expected.push_back(hex(v, u->dataBits > 8 ? 3 : 2));
        return plan;
    }
    if (const auto* x = std::get_if<Spi>(&s.kind)) {
        // The SPI mode number packs both settings: mode 2 gives cpol 1 and cpha 0.
        plan.setup = {"spi",
                      {{"clk", s.channels[0]}, {"mosi", s.channels[1]}, {"cs", s.channels[2]}},
                      {{"cpol", int64_t{x->mode >> 1}},
                       {"cpha", int64_t{x->mode & 1}},
                       {"bitorder", std::string(x->msbFirst ? "msb-first" : "lsb-first")},
                       {"wordsize", int64_t{x->wordBits}},
                       {"cs_polarity", std::string(x->csActiveHigh ? "active-high" : "active-low")}}};
        plan.classOrRow = "mosi-data";
        // Digits round up to whole nibbles with a minimum of two: 12 bits give three, 4 bits still
        // give two.
        for (const uint32_t w : x->words) plan.expected.push_back(hex(w, std::max(2, (x->wordBits + 3) / 4)));
        return plan;
    }
    if (const auto* x = std::get_if<I2c>(&s.kind)) {
        plan.setup = {"i2c", {{"scl", s.channels[0]}, {"sda", s.channels[1]}}, {}};
        plan.classOrRow = "addr-data";
        plan.addressAndDataOnly = true;
        for (const auto& t : x->transfers) {
            // The direction is told by the wording alone; the address is printed as the source
            // holds it, without a read/write bit.
            plan.expected.push_back(std::string(t.read ? "Address read: " : "Address write: ") +
                                    hex(static_cast<uint32_t>(t.address), 2));
            if (t.read) {
                for (int i = 0; i < t.readCount; ++i) plan.expected.push_back("Data read: FF");
            } else {
                for (const uint8_t b : t.data) plan.expected.push_back("Data write: " + hex(b, 2));
            }
        }
        return plan;
    }
    return std::nullopt;
}

}  // namespace

std::vector<ProtocolCheck> checkProtocols(const std::vector<Source>& sources, const uint8_t* samples,
                                          int64_t count, int64_t intervalNs) {
    std::vector<ProtocolCheck> checks;
    for (const Source& s : sources) {
        const auto plan = planFor(s);
        // Skipped sources leave no entry, so an index into the result is not an index into
        // sources.
        if (!plan) continue;
        ProtocolCheck check;
        check.label = sourceLabel(s);
        check.expected = plan->expected;
        // The rate is a whole number of samples a second, 100,000,000 at 10 ns; intervalNs must
        // not be zero.
        const decode::Result r = decode::decodeAll(
            {{plan->setup}},
            {samples, static_cast<uint64_t>(count), {4, static_cast<uint64_t>(kNsPerSecond / intervalNs)}});
        // A failed run still has its annotations collected below, but matches() is false as soon
        // as error is set.
        check.error = r.error;
        for (const auto& a : r.annotations) {
            const auto& info = *r.decoders[a.decoder].info;
            const bool isClass = info.classIndex(plan->classOrRow) >= 0;
            if ((isClass ? info.classes[a.cls].id : info.rows[a.row].id) != plan->classOrRow) continue;
            const std::string& text = a.texts.at(0);
            // The I2C row is narrowed to address and data lines, since only those are in the
            // expected list.
            if (plan->addressAndDataOnly && !text.starts_with("Address") && !text.starts_with("Data"))
                continue;
            check.decoded.push_back(text);
        }
        checks.push_back(std::move(check));
    }
    return checks;
}

}  // namespace vantix::pattern

// SPDX-License-Identifier: MIT
#include "decode/DecodeRun.h"

#include <libsigrokdecode/libsigrokdecode.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "capture/LogicCapture.h"
#include "decode/Library.h"

namespace vantix::decode {
namespace {

// A GHashTable of string keys to owned GVariants, as srd_inst_new and srd_inst_channel_set_all take.
class VariantTable {
public:
    // Keys are released with g_free and values with g_variant_unref, so destroying the table frees
    // both and the caller has nothing left to clean up.
    VariantTable()
        : table_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                                       reinterpret_cast<GDestroyNotify>(g_variant_unref))) {}
    ~VariantTable() { g_hash_table_destroy(table_); }
    VariantTable(const VariantTable&) = delete;
    VariantTable& operator=(const VariantTable&) = delete;
    void insert(const std::string& key, detail::Variant value) {
        // The key is copied with g_strdup because the table will g_free it; release() gives up the
        // caller's hold on the value, so it is unreferenced once, by the table.
        g_hash_table_insert(table_, g_strdup(key.c_str()), value.release());
    }
    GHashTable* get() const { return table_; }

private:
    GHashTable* table_;
};

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// The decoder's check of one setup; empty when it can run.
std::string checkSetup(const DecoderInfo& info, const DecoderSetup& setup, int channelCount) {
    const std::string& id = info.id;
    for (const auto& [channelId, bit] : setup.channels) {
        if (!info.channel(channelId)) {
            std::vector<std::string> ids;
            for (const auto& c : info.channels) ids.push_back(c.id);
            return id + ": no channel '" + channelId + "'" +
                   (ids.empty() ? " (it reads another decoder's output)"
                                : " (channels: " + joined(ids) + ")");
        }
        if (bit < 0 || bit >= channelCount) {
            return id + ": channel " + channelId + " on CH" + std::to_string(bit + 1) + " is beyond the " +
                   std::to_string(channelCount) + " channels of the samples";
        }
        // Two of a decoder's inputs on one signal is a slip, never a wiring.
        for (const auto& [other, taken] : setup.channels) {
            if (other < channelId && taken == bit) {
                return id + ": channels " + other + " and " + channelId + " are both on CH" +
                       std::to_string(bit + 1);
            }
        }
    }
    for (const auto& c : info.channels) {
        if (c.required && !setup.channels.count(c.id)) {
            return id + ": channel " + c.id + " (" + c.name + ") is not assigned";
        }
    }
    if (info.readsSamples() && !info.channels.empty() && setup.channels.empty()) {
        return id + ": no channel is assigned";
    }
    for (const auto& entry : setup.options) {
        const auto& [optionId, value] = entry;
        const OptionInfo* o = info.option(optionId);
        if (!o) return id + ": no option '" + optionId + "'";
        if (value.index() != o->defaultValue.index()) {
            static const char* const kinds[] = {"text", "a whole number", "a number"};
            return id + ": option " + optionId + " takes " + kinds[o->defaultValue.index()] + ", not '" +
                   optionText(value) + "'";
        }
        if (!o->values.empty() && std::none_of(o->values.begin(), o->values.end(),
                                               [&](const auto& v) { return v == entry.second; })) {
            std::vector<std::string> allowed;
            for (const auto& v : o->values) allowed.push_back(optionText(v));
            return id + ": option " + optionId + " is one of " + joined(allowed) + ", not '" +
                   optionText(value) + "'";
        }
        if (refusedRate(*o, value)) {
            return id + ": option " + optionId + " takes a rate " +
                   (rateFloor(*o) == RateFloor::AboveZero ? "above 0" : "of 0 or more") + ", not '" +
                   optionText(value) + "'";
        }
    }
    return {};
}

// The library's logged text says more than the return code, so srd_strerror is the fallback for an
// empty log.
std::string failure(const std::string& what, int rc, const std::string& logged) {
    return what + ": " + (logged.empty() ? std::string(srd_strerror(rc)) : logged);
}

}  // namespace

std::unique_ptr<Run> Run::start(const std::vector<Stack>& stacks, SampleFormat format, std::string* error) {
    auto fail = [&](std::string message) -> std::unique_ptr<Run> {
        if (error) *error = std::move(message);
        return nullptr;
    };
    if (!capture::isUnitSize(format.unitSize)) {
        return fail("samples of " + std::to_string(format.unitSize) +
                    " bytes: 1, 2, 4 or 8 bytes a sample only");
    }
    if (stacks.empty()) return fail("no decoder given");

    std::unique_ptr<Run> run(new Run);
    run->unitSize_ = format.unitSize;
    for (size_t s = 0; s < stacks.size(); ++s) {
        if (stacks[s].empty()) return fail("an empty decoder stack");
        for (size_t level = 0; level < stacks[s].size(); ++level) {
            std::string why;
            const DecoderInfo* info = findDecoder(stacks[s][level].id, &why);
            if (!info) return fail(why);
            if (level == 0 && !info->readsSamples()) {
                return fail(info->id + " reads no samples: stack it on a decoder that gives " +
                            joined(info->inputs));
            }
            if (level > 0) {
                const auto& below = run->decoders_.back().info->outputs;
                const bool fits = std::any_of(info->inputs.begin(), info->inputs.end(), [&](const auto& in) {
                    return std::find(below.begin(), below.end(), in) != below.end();
                });
                if (!fits) {
                    return fail(info->id + " cannot be stacked on " + run->decoders_.back().info->id +
                                ": it reads " + joined(info->inputs) + ", which " +
                                run->decoders_.back().info->id + " does not give");
                }
            }
            if (std::string bad = checkSetup(*info, stacks[s][level], format.unitSize * 8); !bad.empty()) {
                return fail(bad);
            }
            run->decoders_.push_back({static_cast<int>(s), static_cast<int>(level), info});
        }
    }

    detail::LibraryLock library;
    if (!library.startError().empty()) return fail(library.startError());
    library.takeLoggedError();
    if (int rc = srd_session_new(&run->session_); rc != SRD_OK) {
        return fail(failure("decoding cannot start", rc, library.takeLoggedError()));
    }
    size_t d = 0;
    for (const auto& stack : stacks) {
        srd_decoder_inst* below = nullptr;
        for (const auto& setup : stack) {
            const std::string& id = run->decoders_[d++].info->id;
            VariantTable options;
            for (const auto& [key, value] : setup.options) options.insert(key, detail::toVariant(value));
            srd_decoder_inst* inst = srd_inst_new(run->session_, setup.id.c_str(), options.get());
            if (!inst) return fail(failure(id, SRD_ERR, library.takeLoggedError()));
            run->instances_.push_back(inst);
            if (!setup.channels.empty()) {
                VariantTable channels;
                for (const auto& [key, bit] : setup.channels)
                    channels.insert(key, detail::Variant(g_variant_new_int32(bit)));
                if (int rc = srd_inst_channel_set_all(inst, channels.get()); rc != SRD_OK) {
                    return fail(failure(id, rc, library.takeLoggedError()));
                }
            }
            if (below) {
                if (int rc = srd_inst_stack(run->session_, below, inst); rc != SRD_OK) {
                    return fail(failure(id, rc, library.takeLoggedError()));
                }
            }
            below = inst;
        }
    }
    // The session hands the rate to the instances it has, so it comes after them. An unknown rate is
    // not sent at all, as sigrok-cli does: a decoder that needs it raises when it starts decoding.
    if (int rc = format.sampleRateHz == 0
                     ? SRD_OK
                     : srd_session_metadata_set(run->session_, SRD_CONF_SAMPLERATE,
                                                g_variant_new_uint64(format.sampleRateHz));
        rc != SRD_OK) {
        return fail(failure("decoding cannot start", rc, library.takeLoggedError()));
    }
    srd_pd_output_callback_add(run->session_, SRD_OUTPUT_ANN, &Run::onOutput, run.get());
    if (int rc = srd_session_start(run->session_); rc != SRD_OK) {
        return fail(failure("decoding cannot start", rc, library.takeLoggedError()));
    }
    return run;
}

Run::~Run() {
    // Without a session, start failed during its checks and there is nothing to give back.
    // Otherwise the decoder threads are ended before the session and its instances are destroyed.
    if (!session_) return;
    detail::LibraryLock library;
    srd_session_terminate_reset(session_);
    srd_session_destroy(session_);
    library.takeLoggedError();
}

void Run::onOutput(srd_proto_data* data, void* self) {
    auto* run = static_cast<Run*>(self);
    const auto it = std::find(run->instances_.begin(), run->instances_.end(), data->pdo->di);
    if (it == run->instances_.end()) return;
    const auto* ann = static_cast<const srd_proto_data_annotation*>(data->data);
    if (run->onAnnotation) {
        const int decoder = static_cast<int>(it - run->instances_.begin());
        run->onAnnotation({data->start_sample, data->end_sample, decoder,
                           std::max(0, run->decoders_[decoder].info->rowOfClass(ann->ann_class)),
                           ann->ann_class, ann->ann_text});
        return;
    }
    Annotation a;
    a.startSample = data->start_sample;
    a.endSample = data->end_sample;
    a.decoder = static_cast<int>(it - run->instances_.begin());
    a.cls = ann->ann_class;
    a.row = std::max(0, run->decoders_[a.decoder].info->rowOfClass(a.cls));
    for (char** t = ann->ann_text; t && *t; ++t) a.texts.emplace_back(*t);
    std::lock_guard lock(run->outputMutex_);
    run->pending_.push_back(std::move(a));
}

namespace {

// libsigrokdecode logs a stacked decoder's exception as "Type: Calling <id> decode() failed: message";
// the exception's own line ("Type: message") when it is about this instance, else empty.
std::string stackedFailure(const std::string& text, const std::string& id) {
    // For id "i2c-1", "ValueError: Calling i2c-1 decode() failed: bad data" becomes "ValueError:
    // bad data": the mark is cut out and the text ends at the first line break.
    const std::string mark = "Calling " + id + " decode() failed: ";
    const auto at = text.find(mark);
    if (at == std::string::npos) return {};
    std::string line = text.substr(0, at) + text.substr(at + mark.size());
    return line.substr(0, line.find('\n'));
}

}  // namespace

bool Run::feed(const uint8_t* samples, uint64_t count) {
    // A chunkSamples of 0 is raised to 1; otherwise n would be 0 and the loop would not move on.
    const uint64_t piece = std::max<uint64_t>(chunkSamples, 1);
    // error_ is not cleared, so after a failure or a cancel later calls return false without
    // sending anything.
    for (uint64_t done = 0; error_.empty() && done < count;) {
        if (cancelled()) {
            error_ = "cancelled";
            break;
        }
        const uint64_t n = std::min(piece, count - done);
        // done is the offset in this buffer, first the sample number since the run began. Keeping
        // them apart lets annotation positions carry on over several calls.
        const uint64_t first = fed_.load();
        {
            // The lock lasts for one piece and is released before onProgress, so the callback can
            // use the library and other threads get a turn.
            detail::LibraryLock library;
            const int rc = srd_session_send(session_, first, first + n, samples + done * unitSize_,
                                            n * unitSize_, unitSize_);
            int failed = -1;
            for (size_t d = 0; d < instances_.size() && failed < 0; ++d) {
                if (instances_[d]->decoder_state != SRD_OK) failed = static_cast<int>(d);
            }
            // A stacked decoder that raises leaves its state alone and the one below goes on: only
            // the library's log ("Calling <id> decode() failed") tells of it.
            std::string firstText;
            // Read before the threads are joined, to look for a stacked failure and to keep as a
            // fallback message.
            const std::string early = library.takeLoggedError(&firstText);
            std::string stackedError;
            for (size_t d = 0; d < instances_.size() && failed < 0 && !firstText.empty(); ++d) {
                stackedError =
                    stackedFailure(firstText, instances_[d]->inst_id ? instances_[d]->inst_id : "");
                if (!stackedError.empty()) failed = static_cast<int>(d);
            }
            if (rc != SRD_OK || failed >= 0) {
                // The decoder's thread logs its exception after it has let the send return: joining
                // the threads waits for that line.
                srd_session_terminate_reset(session_);
                std::string logged = library.takeLoggedError();
                // Order of preference: the stacked decoder's exception, then what joining the
                // threads logged, then the earlier text, and last the return code's description.
                if (!stackedError.empty()) {
                    logged = std::move(stackedError);
                } else if (logged.empty()) {
                    logged = early;
                }
                // When the send fails but no decoder can be blamed, the first stack is named. The
                // break skips the update of fed_, so the failing piece is not counted.
                error_ = failureLine(failed >= 0 ? decoders_[failed].stack : 0, failed >= 0 ? failed : 0,
                                     logged.empty() ? std::string(srd_strerror(rc)) : logged);
                break;
            }
        }
        done += n;
        // Stored before the callback runs, so samplesFed() agrees with the number it is given.
        fed_.store(first + n);
        if (onProgress) onProgress(first + n);
    }
    // Catches a cancel that arrived during the last piece, after the loop's final check; the run
    // then counts as cancelled even though the samples were all sent.
    if (error_.empty() && cancelled()) error_ = "cancelled";
    return error_.empty();
}

// A decoder that needs the rate raises SamplerateError without one: said plainly, as the one
// thing to fix, rather than as a failure of the decoder.
std::string Run::failureLine(int stack, int decoder, const std::string& logged) const {
    if (logged.find("SamplerateError") != std::string::npos) {
        return decoders_[decoder].info->id + ": needs the sample rate, which the capture does not give";
    }
    return stackName(stack) + ": decoding failed: " + logged;
}

std::string Run::stackName(int stack) const {
    std::string name;
    for (const auto& d : decoders_) {
        // decoders_ holds a stack from the bottom up, so the names come out in stacking order.
        if (d.stack == stack) name += (name.empty() ? "" : ",") + d.info->id;
    }
    return name;
}

std::vector<Annotation> Run::takeAnnotations() {
    std::lock_guard lock(outputMutex_);
    // Leaves an empty list behind, so an annotation is handed out once.
    return std::exchange(pending_, {});
}

Result decodeAll(const std::vector<Stack>& stacks, const Samples& samples,
                 const std::function<void(uint64_t, uint64_t)>& progress, const std::atomic<bool>* cancel) {
    Result result;
    auto run = Run::start(stacks, samples.format, &result.error);
    if (!run) return result;
    // Copied because the run ends with this function; the info pointers inside stay valid, as the
    // catalogue keeps descriptions until the process ends.
    result.decoders = run->decoders();
    run->onProgress = [&](uint64_t fed) {
        // Progress comes before the cancel check, so a progress function that sets the flag stops
        // the run before the next piece.
        if (progress) progress(fed, samples.count);
        if (cancel && cancel->load()) run->cancel();
    };
    // A flag that is already set stops feed before its first piece.
    if (cancel && cancel->load()) run->cancel();
    run->feed(samples.data, samples.count);
    result.error = run->error();
    // Taken after a failure or a cancel too, so the result keeps what was decoded up to then
    // beside the error.
    result.annotations = run->takeAnnotations();
    return result;
}

}  // namespace vantix::decode

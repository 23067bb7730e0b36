// SPDX-License-Identifier: MIT
#include "viewer/DecoderSet.h"

#include <algorithm>
#include <map>

#include "decode/Spec.h"
#include "viewer/Stacks.h"

namespace vantix::viewer {
namespace {

// Runs each decoder stack over the current capture on a worker thread and hands the finished rows
// and errors back to the thread the object lives on. Edits to the set end in rerun(), which
// cancels and joins the previous worker before starting one on a copy of the stacks. The worker
// leaves its Outcome in pending_ under the mutex and queues collect(), which moves it into rows_
// and errors_ and emits finished(). The capture is held only by pointer, so the worker must be
// joined before the capture goes away.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// "UART", "I2C → 24xx EEPROM": what a stack's error is prefixed with.
QString stackName(const decode::Stack& stack) {
    QStringList names;
    for (const decode::DecoderSetup& setup : stack) {
        const decode::DecoderInfo* info = decode::findDecoder(setup.id);
        names << (info ? qs(info->name) : qs(setup.id));
    }
    return names.join(QStringLiteral(" → "));
}

// Every stack decoded on its own, so one failing decoder leaves the others' rows.
std::vector<AnnotationRow> rowsOf(const decode::Result& result, int stack) {
    std::map<std::pair<int, int>, AnnotationRow> byRow;
    for (const decode::Annotation& a : result.annotations) {
        const decode::DecoderInfo* info = result.decoders[static_cast<std::size_t>(a.decoder)].info;
        AnnotationRow& row = byRow[{a.decoder, a.row}];
        row.stack = stack;
        row.decoder = a.decoder;
        row.row = a.row;
        if (row.label.isEmpty())
            row.label =
                qs(info->name) + QStringLiteral(": ") + qs(info->rows[static_cast<std::size_t>(a.row)].desc);
        AnnotationSpan span{
            static_cast<int64_t>(a.startSample), static_cast<int64_t>(a.endSample), a.cls, {}};
        for (const std::string& text : a.texts) span.texts.push_back(qs(text));
        row.spans.push_back(std::move(span));
    }
    std::vector<AnnotationRow> rows;
    for (auto& [key, row] : byRow) {
        std::stable_sort(row.spans.begin(), row.spans.end(),
                         [](const AnnotationSpan& a, const AnnotationSpan& b) { return a.start < b.start; });
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

DecoderSet::DecoderSet(QObject* parent) : QObject(parent) {}

// Destroying a std::thread that is still joinable terminates the program, so the worker is joined
// first.
DecoderSet::~DecoderSet() {
    stop();
}

void DecoderSet::add(decode::DecoderSetup setup) {
    stacks_.push_back({std::move(setup)});
    rerun();
}

void DecoderSet::stackOn(int stack, decode::DecoderSetup setup) {
    if (stack < 0 || stack >= static_cast<int>(stacks_.size())) return;
    stacks_[static_cast<std::size_t>(stack)].push_back(std::move(setup));
    rerun();
}

void DecoderSet::remove(int stack, int level) {
    if (stack < 0 || stack >= static_cast<int>(stacks_.size())) return;
    decode::Stack& decoders = stacks_[static_cast<std::size_t>(stack)];
    if (level < 0 || level >= static_cast<int>(decoders.size())) return;
    if (level == 0) {
        stacks_.erase(stacks_.begin() + stack);
    } else {
        // The decoders above read what this one outputs, so they go with it: level 1 of a stack of
        // three leaves only the bottom decoder.
        decoders.resize(static_cast<std::size_t>(level));
    }
    rerun();
}

void DecoderSet::replace(std::vector<decode::Stack> stacks) {
    stacks_ = std::move(stacks);
    rerun();
}

// Unlike remove(), this does not check its indices: stack must be a valid index.
QString DecoderSet::title(int stack, int level) const {
    return qs(stackTitle(stacks_[static_cast<std::size_t>(stack)], level));
}

void DecoderSet::setCapture(const capture::LogicCapture* capture) {
    stop();
    capture_ = capture;
    rerun();
}

// The join comes before the rest because the worker reads the capture until it ends. Dropping
// pending_ makes a collect() that is already queued find nothing. rows_ and errors_ keep the last
// results, and finished() is not emitted.
void DecoderSet::stop() {
    cancel_.store(true);
    if (worker_.joinable()) worker_.join();
    capture_ = nullptr;
    const std::lock_guard lock(mutex_);
    pending_.reset();
    delivered_ = true;
}

void DecoderSet::rerun() {
    cancel_.store(true);
    if (worker_.joinable()) worker_.join();
    {
        const std::lock_guard lock(mutex_);
        pending_.reset();
    }
    cancel_.store(false);
    if (!capture_ || stacks_.empty()) {
        rows_.clear();
        results_.clear();
        failures_.clear();
        delivered_ = true;
        emit finished();
        return;
    }
    delivered_ = false;
    emit progress(0);
    worker_ = std::thread([this, stacks = stacks_, capture = capture_] {
        auto outcome = std::make_unique<Outcome>();
        const decode::Samples samples{capture->data.data(),
                                      static_cast<uint64_t>(capture->sampleCount),
                                      {capture->unitSize, capture->sampleRateHz}};
        const auto total = static_cast<uint64_t>(stacks.size()) * std::max<uint64_t>(1, samples.count);
        int lastPercent = 0;
        for (std::size_t s = 0; s < stacks.size() && !cancel_.load(); ++s) {
            const auto report = [&](uint64_t fed, uint64_t) {
                const int percent = static_cast<int>(100 * (s * samples.count + fed) / total);
                if (percent == lastPercent) return;
                lastPercent = percent;
                QMetaObject::invokeMethod(
                    this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
            };
            decode::Result result = decode::decodeAll({stacks[s]}, samples, report, &cancel_);
            if (!result.error.empty() && !cancel_.load())
                outcome->failures.push_back({stackName(stacks[s]), qs(result.error)});
            for (decode::RunDecoder& decoder : result.decoders) decoder.stack = static_cast<int>(s);
            for (AnnotationRow& row : rowsOf(result, static_cast<int>(s)))
                outcome->rows.push_back(std::move(row));
            outcome->results.push_back(std::move(result));
        }
        if (cancel_.load()) return;
        {
            const std::lock_guard lock(mutex_);
            pending_ = std::move(outcome);
        }
        QMetaObject::invokeMethod(this, &DecoderSet::collect, Qt::QueuedConnection);
    });
}

void DecoderSet::collect() {
    std::unique_ptr<Outcome> outcome;
    {
        const std::lock_guard lock(mutex_);
        outcome = std::move(pending_);
    }
    if (!outcome) return;
    rows_ = std::move(outcome->rows);
    results_ = std::move(outcome->results);
    failures_ = std::move(outcome->failures);
    delivered_ = true;
    emit finished();
}

// Calls collect() directly, so results arrive without an event loop. A thread that has ended but
// was not joined still counts as joinable and gives true.
bool DecoderSet::waitIdle() {
    if (!worker_.joinable()) return false;
    worker_.join();
    collect();
    return true;
}

QStringList DecoderSet::specs() const {
    QStringList out;
    for (const decode::Stack& stack : stacks_) out << qs(stackSpec(stack));
    return out;
}

void DecoderSet::restore(const QStringList& specs) {
    stacks_.clear();
    for (const QString& spec : specs) {
        std::string error;
        // CHn names any of the widest capture's channels; a capture with fewer says so when decoded.
        auto stack = decode::parseStack(spec.toStdString(), {}, capture::kMaxLogicChannels, &error);
        if (stack && !stack->empty()) stacks_.push_back(std::move(*stack));
    }
    rerun();
}

}  // namespace vantix::viewer

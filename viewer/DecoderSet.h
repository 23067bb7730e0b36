// SPDX-License-Identifier: MIT
// The viewer's protocol decoders: the stacks the user added, run over the capture shown on a worker
// thread (one at a time; a new capture or set cancels the run in progress and starts again), and
// their annotations as rows for the view, each stacked decoder's rows under those of the one below.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/LogicCapture.h"
#include "decode/DecodeRun.h"
#include "viewer/AnnotationRows.h"

namespace vantix::viewer {

class DecoderSet : public QObject {
    Q_OBJECT
public:
    explicit DecoderSet(QObject* parent = nullptr);
    ~DecoderSet() override;

    const std::vector<decode::Stack>& stacks() const { return stacks_; }
    // A decoder that reads the samples, as a stack of its own.
    void add(decode::DecoderSetup setup);
    // A decoder on top of this stack, reading what its top decoder outputs.
    void stackOn(int stack, decode::DecoderSetup setup);
    // The decoder at level of this stack and every one stacked on it; level 0 removes the stack.
    void remove(int stack, int level = 0);
    // Replace the whole set (decoders carried over to another capture).
    void replace(std::vector<decode::Stack> stacks);
    // "UART (rx=CH1)", "I2C (scl=CH1, sda=CH2) → 24xx EEPROM": how a decoder of the set is listed.
    QString title(int stack, int level = 0) const;

    // Decode this capture from now on; it must stay alive until the next call or stop().
    void setCapture(const capture::LogicCapture* capture);
    // Cancel the run in progress and wait for its thread; no capture until the next setCapture.
    void stop();
    // Wait until the run in progress ends and take its results; false if there was none.
    bool waitIdle();
    bool busy() const { return worker_.joinable() && !delivered_; }

    const std::vector<AnnotationRow>& rows() const { return rows_; }
    // Each stack's run as decoded, its decoders numbered with the stack's place in the set: what
    // the rows were made from, for saving and copying them.
    const std::vector<decode::Result>& results() const { return results_; }
    // Each stack that failed: the name it is shown by ("UART") and the decoding library's
    // one-line reason, in the command line's English.
    struct Failure {
        QString stack;
        QString reason;
    };
    const std::vector<Failure>& failures() const { return failures_; }

    // The set as -P arguments ("uart:rx=CH1:baudrate=115200", "i2c:scl=CH1:sda=CH2,eeprom24xx"),
    // one a stack, channels named CHn, for QSettings.
    QStringList specs() const;
    // Replace the set with these; a spec that no longer parses (decoder uninstalled) is dropped.
    void restore(const QStringList& specs);

signals:
    void progress(int percent);
    void finished();  // rows() and failures() hold the new results

private:
    struct Outcome {
        std::vector<AnnotationRow> rows;
        std::vector<decode::Result> results;
        std::vector<Failure> failures;
    };
    void rerun();
    void collect();

    std::vector<decode::Stack> stacks_;
    const capture::LogicCapture* capture_ = nullptr;
    std::vector<AnnotationRow> rows_;
    std::vector<decode::Result> results_;
    std::vector<Failure> failures_;

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;  // guards pending_
    std::unique_ptr<Outcome> pending_;
    bool delivered_ = true;
};

}  // namespace vantix::viewer

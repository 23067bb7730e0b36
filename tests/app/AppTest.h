// SPDX-License-Identifier: MIT
// Helpers shared by the application's tests: the log as lines and the eight run controls.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "tests/app/FakeLib.h"

#include "app/Main.h"

namespace vantix::app::test {

inline QStringList logLines(const TMainForm& form) {
    return form.memMessage->toPlainText().split('\n');
}

// The controls a failed start-up disables.
inline std::vector<QWidget*> runControls(const TMainForm& form) {
    return {form.btnAnaRun,   form.cmbAnaInterval, form.btnGenRun,     form.cmbGenInterval,
            form.cmbGenTimes, form.cmbGenDataCnt,  form.edtGenStartAD, form.edtGenEndAD};
}

inline int enabledCount(const std::vector<QWidget*>& widgets) {
    int n = 0;
    for (QWidget* w : widgets) n += w->isEnabled() ? 1 : 0;
    return n;
}

constexpr int32_t kAna = 8;
constexpr int32_t kGen = 1;

// What the stand-in's circuit holds: an analyzer at module 8 and a generator at module 1.
struct Circuit {
    int32_t deviceType = 8;
    bool analyzer = true;
    int32_t anaVersion = 3;
    int32_t anaDataCount = 2048;
    bool generator = true;
    int32_t genChannels = 8;
    int32_t genDataCount = 256;
    int32_t genVersion = 3;
    int32_t genRevision = 1;
};

// A started-up window on the stand-in; calls cleared, the start-up log lines set aside.
struct Bench {
    explicit Bench(const Circuit& c = {}) {
        lib.deviceType = c.deviceType;
        if (c.analyzer) lib.addAnalyzer(kAna, 8, c.anaDataCount, c.anaVersion);
        if (c.generator) lib.addGenerator(kGen, c.genChannels, c.genDataCount, c.genVersion, c.genRevision);
        lib.status = [this](int32_t module) { return module == kAna ? anaStatus : genStatus; };
        form = std::make_unique<TMainForm>(lib.api());
        startLines = logLines(*form).size();
        lib.clearCalls();
    }
    ~Bench() { form->close(); }
    QStringList log() const { return logLines(*form).mid(startLines); }

    FakeLib lib;
    uint32_t anaStatus = 0;
    uint32_t genStatus = 0;
    std::unique_ptr<TMainForm> form;
    qsizetype startLines = 0;
};

}  // namespace vantix::app::test

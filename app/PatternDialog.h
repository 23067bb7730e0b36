// SPDX-License-Identifier: MIT
// パターン作成: sources typed one a line as the command line's --signal takes them, built on the
// generator's shape with a live preview of the traces, the achieved timings and the fit; 書き込む
// puts the "CHn=..." lines into the generator's text box and its settings into the tab.
#pragma once

#include <QDialog>
#include <optional>

#include "capture/LogicCapture.h"
#include "pattern/Builder.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace vantix::app {

class TMainForm;

class PatternDialog : public QDialog {
public:
    PatternDialog(const pattern::GeneratorShape& generator, bool continuous, QWidget* parent = nullptr);

    QPlainTextEdit* edtSources = nullptr;  // one source a line, e.g. CH1=clock:1MHz
    QComboBox* cmbInterval = nullptr;      // 自動, then the generator's intervals
    QScrollArea* scrPreview = nullptr;
    QLabel* imgPreview = nullptr;
    QPlainTextEdit* memReport = nullptr;  // the fit and each source's timing, or why it is refused
    QPushButton* btnWrite = nullptr;
    QPushButton* btnCancel = nullptr;

    // The pattern of the current sources; nullopt while they are refused.
    const std::optional<pattern::Pattern>& built() const { return built_; }
    // Build again from the sources and the interval (done on every edit).
    void rebuild();
    // What "capture" sources replay: the analyzer's last capture, when there is one.
    std::optional<capture::LogicCapture> lastCapture;

private:
    pattern::GeneratorShape generator_;
    bool continuous_;
    std::optional<pattern::Pattern> built_;
};

// Open the dialog for the first generator and, on 書き込む, fill the generator tab.
void OpenPatternDialog(TMainForm& form);
// Put a built pattern into the generator tab: the lines, the interval, the length or addresses.
void ApplyPattern(TMainForm& form, const pattern::Pattern& pattern);

}  // namespace vantix::app

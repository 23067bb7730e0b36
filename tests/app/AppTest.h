// Helpers shared by the application's tests: the log as lines and the eight run controls.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "Main.h"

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

}  // namespace vantix::app::test

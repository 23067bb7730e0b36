// SPDX-License-Identifier: MIT
// Screenshots for the documentation, taken by scripts/screenshot.sh under Xvfb.
#include "app/Screenshot.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "app/CommandSub.h"
#include "app/Main.h"

namespace vantix::app {
namespace {

// Longest a demonstration capture may take before the picture is taken anyway.
constexpr int kCaptureTimeoutMs = 30000;
constexpr int kCheckMs = 50;

void saveAndClose(TMainForm& form, const QString& path, int page) {
    form.PageControl->setCurrentIndex(page);
    if (!form.grab().save(path)) std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
    // The log, for scripts that check what the run did.
    std::printf("%s\n", form.memMessage->toPlainText().toUtf8().constData());
    form.close();
}

void waitForCapture(TMainForm& form, const QString& path, int page, int waitedMs) {
    if (form.btnAnaRun->isEnabled() || waitedMs >= kCaptureTimeoutMs) {
        QTimer::singleShot(200, &form, [&form, path, page] { saveAndClose(form, path, page); });
        return;
    }
    QTimer::singleShot(kCheckMs, &form, [&form, path, page, waitedMs] {
        waitForCapture(form, path, page, waitedMs + kCheckMs);
    });
}

}  // namespace

void scheduleScreenshot(TMainForm& form, const QString& path, bool capture, int page) {
    QTimer::singleShot(300, &form, [&form, path, capture, page] {
        if (!capture || !form.btnAnaRun->isEnabled()) {
            saveAndClose(form, path, page);
            return;
        }
        // Each tab's controls act on the active page, as they do for a user.
        form.PageControl->setCurrentIndex(kFirstGeneratorSlot);
        if (form.btnGenRun->isEnabled()) {
            // Fastest output and the shortest length: many pattern periods fit the view.
            form.cmbGenInterval->setCurrentIndex(0);
            setComboText(form.cmbGenDataCnt, QStringLiteral("32"));
            setComboText(form.cmbGenTimes, QStringLiteral("連続"));
            form.btnGenRun->click();
        }
        form.PageControl->setCurrentIndex(0);
        form.btnAnaRun->click();
        waitForCapture(form, path, page, 0);
    });
}

}  // namespace vantix::app

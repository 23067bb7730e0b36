// SPDX-License-Identifier: MIT
#include "app/ViewerLink.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include "app/Main.h"
#include "app/ModeMenu.h"
#include "app/SaveSub.h"
#include "app/WaveImage.h"
#include "capture/LogicCapture.h"
#include "common/protocol/Modes.h"
#include "export/CaptureExport.h"
#include "session/Choices.h"
#include "viewer/ViewerWindow.h"

namespace vantix::app {

ViewerLink::ViewerLink(TMainForm& form) : QObject(&form), form_(form), wave_(form.imgWave) {
    open_ = new QAction(QStringLiteral("開く(&O)..."), this);
    open_->setObjectName(QStringLiteral("mnuOpen"));
    form.mnuFile->insertAction(form.mnuSave, open_);
    connect(open_, &QAction::triggered, this, [this] {
        const QString path = OpenDialog ? OpenDialog() : QString();
        if (!path.isEmpty()) openFile(path);
    });
    OpenDialog = [this] {
        return QFileDialog::getOpenFileName(&form_, QStringLiteral("開く"), QString(),
                                            QString::fromUtf8(viewer::kOpenFilters));
    };

    view_ = new QMenu(QStringLiteral("表示(&V)"), &form);
    view_->setObjectName(QStringLiteral("mnuView"));
    form.MainMenu->insertMenu(form.mnuInfo->menuAction(), view_);
    showViewer_ = view_->addAction(QStringLiteral("波形ビューア(&W)..."));
    showViewer_->setObjectName(QStringLiteral("mnuViewer"));
    connect(showViewer_, &QAction::triggered, this, &ViewerLink::showViewer);

    // Every mode of the command line's list; the one the instrument runs is checked.
    modes_ = view_->addMenu(QStringLiteral("回路モード(&M)"));
    modes_->setObjectName(QStringLiteral("mnuMode"));
    modeGroup_ = new QActionGroup(this);
    for (const auto& mode : modes::kModes) {
        const QString name = QString::fromUtf8(mode.name.data(), static_cast<qsizetype>(mode.name.size()));
        QAction* action = modes_->addAction(name);
        action->setCheckable(true);
        action->setData(name);
        modeGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] {
            const QByteArray mode = action->data().toString().toUtf8();
            if (mode.toStdString() == form_.session().modeName) return;
            if (!confirmModeSwitch(action->data().toString())) {
                // The group already checked the refused mode: back to the running one.
                for (QAction* other : modeGroup_->actions())
                    other->setChecked(other->data().toString().toUtf8().toStdString() ==
                                      form_.session().modeName);
                return;
            }
            SwitchMode(form_, std::string_view(mode.constData(), static_cast<std::size_t>(mode.size())));
        });
    }
    connect(modes_, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : modeGroup_->actions())
            action->setChecked(action->data().toString().toUtf8().toStdString() == form_.session().modeName);
    });

    wave_->installEventFilter(this);
}

ViewerLink::~ViewerLink() = default;

viewer::ViewerWindow& ViewerLink::viewer() {
    if (!window_) {
        window_ = new viewer::ViewerWindow(&form_);
        window_->setObjectName(QStringLiteral("viewer"));
        // The last entry is taken as the slowest, so the list must end with its longest interval.
        // The viewer wants seconds: 1,000,000 ns is passed as 0.001.
        const session::IntervalChoice& slowest = session::analyzerIntervals().back();
        window_->setSlowestInterval(
            static_cast<double>(slowest.ns) * 1e-9,
            QString::fromUtf8(slowest.text.data(), static_cast<qsizetype>(slowest.text.size())));
    }
    return *window_;
}

void ViewerLink::showViewer() {
    const int page = form_.PageControl->currentIndex();
    // For analyzer pages the page index doubles as the slot number. An empty tab widget reports
    // -1, which also falls back to slot 0.
    const int slot = page >= 0 && page < kFirstGeneratorSlot ? page : 0;
    // Called for its side effect: showSlot dereferences window_. Without a capture the window
    // still opens, with whatever it held before.
    viewer();
    if (form_.state().hasCapture(slot)) showSlot(slot);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ViewerLink::captureRead(int slot) {
    // A viewer not yet created needs no update, since showViewer fetches the slot's capture
    // itself.
    if (!window_) return;
    // The readout records the capture's interval after drawing it: take it once that is done.
    QMetaObject::invokeMethod(
        this,
        [this, slot] {
            // Tested when the queued call runs, so it sees the state left by the readout. Qt drops
            // the call if this object is destroyed first.
            if (form_.state().hasCapture(slot)) showSlot(slot);
        },
        Qt::QueuedConnection);
}

// Needs an existing window_ and a slot that holds a capture; the callers check both. The sample
// period comes from the interval recorded for the capture, not from the form's current setting.
void ViewerLink::showSlot(int slot) {
    const AppState& state = form_.state();
    const exporter::Capture capture{captureBuffer()[slot], state.channelsOf(slot), state.dataCountOf(slot),
                                    exporter::analyzerPeriodNs(state.CaptureInterval[slot]),
                                    SignalNames(form_)};
    shownSlot_ = slot;
    window_->setCapture(capture::logicCaptureFromSlot(capture), SignalNames(form_));
    window_->setWindowTitle(QStringLiteral("波形ビューア — ") + form_.pageCaption(slot));
}

void ViewerLink::openFile(const QString& path) {
    viewer().openFileInBackground(path);
    window_->show();
    window_->raise();
}

bool ViewerLink::confirmModeSwitch(const QString& mode) {
    bool running = false;
    for (int slot = 0; slot < kSlots; ++slot) running = running || form_.state().busy(slot);
    if (!running) return true;
    const QString question =
        QStringLiteral("実行中の測定と信号発生を止めて、回路モードを「%1」に切り替えますか？").arg(mode);
    if (ConfirmModeSwitch) return ConfirmModeSwitch(question);
    // No is the default button, so pressing Enter keeps the run going.
    return QMessageBox::question(&form_, QStringLiteral("回路モード"), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void ViewerLink::openWhenShown(const QString& path) {
    QTimer::singleShot(0, this, [this, path] { openFile(path); });
}

bool ViewerLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched == wave_ && event->type() == QEvent::MouseButtonDblClick) {
        showViewer();
        // Returning true ends the event here, so the picture itself does not receive the double
        // click.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vantix::app

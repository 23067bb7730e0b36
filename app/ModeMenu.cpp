// SPDX-License-Identifier: MIT
#include "app/ModeMenu.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "app/InitSub.h"
#include "app/Main.h"
#include "session/Locate.h"

namespace vantix::app {

bool SwitchMode(TMainForm& form, std::string_view mode) {
    AppState& state = form.state();
    session::Session& session = form.session();
    // Has to come before the flags are cleared, since it reads SlotRunning to know which slots to
    // stop. It also stops the poll timer, so no tick falls between close and bring-up.
    form.FormCloseQuery();  // stops the slots that run and closes the device
    state.SlotRunning.fill(false);
    state.SlotStopping.fill(false);
    state.CaptureRead.fill(false);  // the old circuit's captures do not belong to the new one
    // Follows the clearing of CaptureRead, so the menu item is judged by the new state.
    form.UpdateSaveItem();

    const std::string folder = session::circuitFolder(QFile::encodeName(state.ProgramFolder).toStdString());
    const auto failed =
        session.bringUp(mode, folder, session::Checking::CarryOn, [&](const session::Outcome& step) {
            if (const auto text = bringUpMessage(session, step)) form.LogMessage(*text);
        });
    if (failed && failed->step == session::Step::Version)
        form.LogMessage(QStringLiteral("DLLのバージョンが4.50ではありません。"));
    const bool ok = !failed && !session.answerIncomplete();
    // The list of disableRunControls, but set both ways, so a good switch brings back controls
    // that an earlier failure had disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{
             form.btnAnaRun, form.cmbAnaInterval, form.btnGenRun, form.cmbGenInterval, form.cmbGenTimes,
             form.cmbGenDataCnt, form.edtGenStartAD, form.edtGenEndAD}) {
        w->setEnabled(ok);
    }
    // Every slot was stopped above, so there is nothing to stop whether or not the bring-up
    // succeeded.
    form.btnAnaStop->setEnabled(false);
    form.btnGenStop->setEnabled(false);
    if (ok) form.ApplyControlDefaults();
    return ok;
}

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
// Analyzer control and the poll timer.
#include "app/CommandSub.h"

#include <QComboBox>
#include <QPushButton>

#include "app/Main.h"
#include "session/Choices.h"

namespace vantix::app {
namespace {

// Refuse analyzer work on a slot without an analyzer: nothing may go to module 0 as one.
bool requireAnalyzer(TMainForm& form, int slot, bool report) {
    if (form.session().hasAnalyzer(slot)) return true;
    if (report) {
        form.LogMessage(form.pageCaption(slot) +
                        QStringLiteral(" この回路にはロジアナモジュールがありません。"));
    }
    return false;
}

// Run, Stop and the interval as they are when no capture runs on the slot.
void analyzerIdle(TMainForm& form) {
    form.btnAnaRun->setEnabled(true);
    form.btnAnaStop->setEnabled(false);
    form.cmbAnaInterval->setEnabled(true);
}

}  // namespace

void setComboText(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) combo->setCurrentIndex(index);
    combo->setEditText(text);
}

void StartCapture(TMainForm& form, int slot) {
    if (!requireAnalyzer(form, slot, true)) return;
    AppState& state = form.state();
    session::Session& s = form.session();
    const QString caption = form.pageCaption(slot);
    // Refuse any text that is not one of the intervals before anything is sent or marked.
    const QString interval = form.cmbAnaInterval->currentText();
    const auto index = session::choiceByText(session::analyzerIntervals(), interval.toStdString());
    if (!index) {
        form.LogMessage(
            caption + QStringLiteral(" 測定間隔「") + interval +
            (session::parsePeriodNs(interval.toStdString())
                 ? QStringLiteral("」は選べません。一覧の値から選んでください。")
                 : QStringLiteral("」を読み取れません。数値と単位（例: 100nS）で指定してください。")));
        return;
    }
    const session::IntervalChoice& choice = session::analyzerIntervals()[static_cast<std::size_t>(*index)];

    form.LogMessage(caption + QStringLiteral(" 測定中です。"));
    state.SlotRunning[slot] = true;
    form.btnAnaRun->setEnabled(false);
    form.btnAnaStop->setEnabled(true);
    form.cmbAnaInterval->setEnabled(false);
    // After a failed 33 the module may sample at the old interval: send it again, and never start
    // a capture that would be labelled with an interval the module did not take.
    if (const int32_t result = s.confirmSampleInterval(slot, choice.code); result != VANTIX_OK) {
        EndRunOnFailure(form, slot, QStringLiteral("測定間隔「") + interval + QStringLiteral("」の設定"),
                        result);
        return;
    }
    // The code the module samples at now; the selector may change before the readout.
    state.RunInterval[slot] = choice.code;
    // A module that never got the start would read as "ended" and hand over stale memory.
    int32_t result = s.startCapture(slot);
    if (result == VANTIX_OK && s.needsPrefill(slot)) {
        form.api().Sleep(static_cast<int>(s.prefillWaitMs(slot, choice.ns)));
        result = s.endPrefill(slot);
    }
    if (result != VANTIX_OK) {
        EndRunOnFailure(form, slot, QStringLiteral("測定の開始"), result);
        return;
    }
    form.setTimerInterval(kPollIntervalMs);
}

void StopCapture(TMainForm& form, int slot) {
    if (!requireAnalyzer(form, slot, false)) return;
    AppState& state = form.state();
    state.SlotRunning[slot] = false;
    state.SlotStopping[slot] = true;
    form.btnAnaStop->setEnabled(false);
    form.session().stopCapture(slot);
}

void SetAnalyzerInterval(TMainForm& form, int slot) {
    if (!requireAnalyzer(form, slot, false)) return;
    // Typed text is checked at Run; only a choice of the list reaches the module.
    const auto index =
        session::choiceByText(session::analyzerIntervals(), form.cmbAnaInterval->currentText().toStdString());
    if (index) form.session().setSampleInterval(slot, session::analyzerIntervals()[*index].code);
}

void AnalyzerStatus(TMainForm& form, int slot, uint32_t word) {
    AppState& state = form.state();
    const QString caption = form.pageCaption(slot);
    // Read and draw the capture; false when the readout failed and ended the run.
    auto readAndDraw = [&] {
        form.LogMessage(caption + QStringLiteral(" データ転送中です。"));
        const bool hadCapture = state.CaptureRead[slot];
        state.CaptureRead[slot] = false;
        form.UpdateSaveItem();
        const int32_t result = form.session().readCapture(slot, word);
        if (result != VANTIX_OK) {
            // The slot still holds the last good capture, and its interval.
            state.CaptureRead[slot] = hadCapture;
            form.UpdateSaveItem();
            EndRunOnFailure(form, slot, QStringLiteral("測定データの転送"), result);
            return false;
        }
        form.DrawWave(slot);
        state.CaptureInterval[slot] = state.RunInterval[slot];
        state.CaptureRead[slot] = true;
        form.UpdateSaveItem();
        return true;
    };
    if (state.SlotStopping[slot]) {
        if (session::Session::captureStopping(word)) return;
        state.SlotStopping[slot] = false;
        if (!readAndDraw()) return;
        form.btnAnaRun->setEnabled(true);
        form.cmbAnaInterval->setEnabled(true);
        form.LogMessage(caption + QStringLiteral(" 測定を中断しました。"));
    } else {
        if (session::Session::captureRunning(word)) return;
        state.SlotRunning[slot] = false;
        form.LogMessage(caption + QStringLiteral(" トリガを検出しました。"));
        if (!readAndDraw()) return;
        analyzerIdle(form);
        form.LogMessage(caption + QStringLiteral(" 測定が終わりました。"));
    }
    IdleCheck(form);
}

void EndRunOnFailure(TMainForm& form, int slot, const QString& what, int32_t result) {
    AppState& state = form.state();
    state.SlotRunning[slot] = false;
    state.SlotStopping[slot] = false;
    form.LogMessage(form.pageCaption(slot) + QStringLiteral(" ") + what +
                    QStringLiteral("に失敗しました（結果 %1）。").arg(result));
    if (slot < kFirstGeneratorSlot) {
        analyzerIdle(form);
    } else {
        form.btnGenRun->setEnabled(true);
        form.btnGenStop->setEnabled(false);
        SetGeneratorSettingsEnabled(form, slot, true);
    }
    IdleCheck(form);
}

void IdleCheck(TMainForm& form) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (form.state().busy(slot)) return;
    }
    form.setTimerInterval(0);
}

void PollSlots(TMainForm& form) {
    AppState& state = form.state();
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!state.busy(slot)) continue;
        uint32_t word = 0;
        // A failed read says nothing about the run: 0 would read as "ended".
        const int32_t result = form.session().readStatus(state.moduleOf(slot), word);
        if (result != VANTIX_OK) {
            EndRunOnFailure(form, slot, QStringLiteral("状態の読み取り"), result);
        } else if (slot < kFirstGeneratorSlot) {
            AnalyzerStatus(form, slot, word);
        } else {
            GeneratorStatus(form, slot, word);
        }
    }
}

}  // namespace vantix::app

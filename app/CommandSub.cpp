// Analyzer control and the poll timer.
#include "CommandSub.h"

#include <QComboBox>
#include <QPushButton>
#include <array>
#include <limits>

#include "InitSub.h"
#include "Main.h"
#include "protocol/Commands.h"
#include "protocol/Status.h"

namespace vantix::app {
namespace {

constexpr std::array<int32_t, 21> kIntervalCodes = {128, 129, 112, 113, 114, 96, 97, 98, 80, 81, 82,
                                                    64,  65,  66,  48,  49,  50, 32, 33, 34, 16};
// Numbers above this ask for waits beyond any bound; the limit keeps the product in 64 bits.
constexpr int64_t kLargestNumber = 1'000'000'000;

// Non-negative decimal integer, spaces around it allowed; huge values are clamped.
std::optional<int64_t> readNumber(const QString& text) {
    const QString digits = text.trimmed();
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    return ok && value <= kLargestNumber ? value : kLargestNumber + 1;
}

bool isVersion4(const AppState& state, int32_t module) {
    return state.Properties.Version[module & 15] == 4;
}

}  // namespace

int32_t IntervalCode(int index) {
    return index >= 0 && index < static_cast<int>(kIntervalCodes.size()) ? kIntervalCodes[index] : 128;
}

std::optional<int64_t> PrefillWaitMs(const QString& text, int32_t dataCount) {
    const QChar mu(0x03BC);
    QString number = text;
    int64_t divisor = 1;
    int64_t factor = 1;
    bool atLeastOne = false;
    if (number.contains(QLatin1Char('n'))) {
        number.truncate(number.indexOf(QLatin1Char('n')));
        divisor = 1'000'000;
        atLeastOne = true;
    } else if (number.contains(mu) || number.contains(QLatin1Char('u'))) {
        if (number.contains(mu)) number.truncate(number.indexOf(mu));
        if (number.contains(QLatin1Char('u'))) number.truncate(number.indexOf(QLatin1Char('u')));
        divisor = 1'000;
        atLeastOne = true;
    } else if (number.contains(QLatin1String("mS"))) {
        number.truncate(number.indexOf(QLatin1Char('m')));
    } else {
        if (number.contains(QLatin1Char('S'))) number.truncate(number.indexOf(QLatin1Char('S')));
        factor = 1'000;
    }
    const auto v = readNumber(number);
    if (!v) return std::nullopt;
    if (*v > kLargestNumber) return std::numeric_limits<int64_t>::max();
    const int64_t wait = *v * dataCount * factor / divisor;
    return atLeastOne && wait == 0 ? 1 : wait;
}

int selectedItemIndex(const QComboBox* combo) {
    return combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void setComboText(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) combo->setCurrentIndex(index);
    combo->setEditText(text);
}

void StartCapture(TMainForm& form, int slot) {
    AppState& state = form.state();
    const int32_t module = state.moduleOf(slot);
    const QString caption = form.pageCaption(slot);
    // Refuse an unreadable or too long interval before anything is sent or marked.
    const QString interval = form.cmbAnaInterval->currentText();
    const auto wait = PrefillWaitMs(interval, state.dataCountOf(slot));
    if (!wait) {
        form.LogMessage(caption + QStringLiteral(" 測定間隔「") + interval +
                        QStringLiteral("」を読み取れません。数値と単位（例: 100nS）で指定してください。"));
        return;
    }
    if (isVersion4(state, module) && *wait > kMaxPrefillWaitMs) {
        form.LogMessage(caption + QStringLiteral(" 測定間隔「") + interval +
                        QStringLiteral("」では待ち時間が%1秒を超えます。").arg(kMaxPrefillWaitMs / 1000));
        return;
    }

    form.LogMessage(caption + QStringLiteral(" 測定中です。"));
    state.SlotRunning[slot] = true;
    // The code the module samples at now; the selector may change before the readout.
    state.RunInterval[slot] = IntervalCode(selectedItemIndex(form.cmbAnaInterval));
    form.btnAnaRun->setEnabled(false);
    form.btnAnaStop->setEnabled(true);
    form.cmbAnaInterval->setEnabled(false);
    sendPlain(form.api(), module, cmd::kStartCapture);
    // PrefillWait: let a Version 4 module fill its memory once at the chosen interval.
    if (isVersion4(state, module)) {
        form.api().Sleep(static_cast<int>(*wait));
        sendPlain(form.api(), module, cmd::kPrefillDone);
    }
    form.setTimerInterval(kPollIntervalMs);
}

void StopCapture(TMainForm& form, int slot) {
    AppState& state = form.state();
    state.SlotRunning[slot] = false;
    state.SlotStopping[slot] = true;
    form.btnAnaStop->setEnabled(false);
    sendPlain(form.api(), state.moduleOf(slot), cmd::kStopCapture);
}

void SetAnalyzerInterval(TMainForm& form, int slot) {
    sendValue(form.api(), form.state().moduleOf(slot), cmd::kSetSampleInterval,
              IntervalCode(selectedItemIndex(form.cmbAnaInterval)));
}

void AnalyzerStatus(TMainForm& form, int slot, const uint32_t* status) {
    AppState& state = form.state();
    const uint32_t word = status[0];
    const QString caption = form.pageCaption(slot);
    auto readAndDraw = [&] {
        form.LogMessage(caption + QStringLiteral(" データ転送中です。"));
        // The buffer is half old, half new while the readout runs: no save meanwhile.
        state.CaptureRead[slot] = false;
        form.UpdateSaveItem();
        form.api().ReadLogiData(slot, state.DeviceType, state.HardwareInfo, word, state.ModeName.constData(),
                                &state.Properties, state.Table, &captureBuffer()[0][0][0]);
        form.DrawWave(slot);
        state.CaptureInterval[slot] = state.RunInterval[slot];
        state.CaptureRead[slot] = true;
        form.UpdateSaveItem();
    };
    if (state.SlotStopping[slot]) {
        if (word & status::kAnalyzerStopping) return;
        state.SlotStopping[slot] = false;
        readAndDraw();
        form.btnAnaRun->setEnabled(true);
        form.cmbAnaInterval->setEnabled(true);
        form.LogMessage(caption + QStringLiteral(" 測定を中断しました。"));
    } else {
        if (word & status::kCapturing) return;
        state.SlotRunning[slot] = false;
        form.LogMessage(caption + QStringLiteral(" トリガを検出しました。"));
        readAndDraw();
        form.btnAnaRun->setEnabled(true);
        form.btnAnaStop->setEnabled(false);
        form.cmbAnaInterval->setEnabled(true);
        form.LogMessage(caption + QStringLiteral(" 測定が終わりました。"));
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
        const int32_t module = state.moduleOf(slot);
        // Modules 8..15 of the newer models answer the status read with one word.
        const bool oneWord = state.DeviceType >= 6 && state.DeviceType <= 9 && module >= 8;
        uint32_t buffer[2] = {0, 0};
        form.api().ReceiveData(module, cmd::kReadStatus,
                               oneWord ? cmd::kWideStatusReplyBytes : cmd::kStatusReplyBytes, buffer, 1);
        if (slot < kFirstGeneratorSlot) {
            AnalyzerStatus(form, slot, buffer);
        } else {
            GeneratorStatus(form, slot, buffer[0]);
        }
    }
}

}  // namespace vantix::app

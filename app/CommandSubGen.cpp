// Generator control: the pattern text, Run, Stop, the status and the three settings.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "CommandSub.h"
#include "InitSub.h"
#include "Main.h"
#include "protocol/Commands.h"
#include "protocol/Status.h"

namespace vantix::app {
namespace {

// The slot holds a generator module of the loaded circuit (otherwise its entries are zero).
bool hasGenerator(const AppState& state, int slot) {
    const int generators = std::clamp(state.Counts[1], 0, kSlots - kFirstGeneratorSlot);
    return slot >= kFirstGeneratorSlot && slot < kFirstGeneratorSlot + generators;
}

bool isAddressRange(const AppState& state, int32_t module) {
    return state.Properties.Version[module & 15] == 4 && state.Properties.Revision[module & 15] == 4;
}

// The text as a decimal integer, fallback when it is none.
uint32_t numberOr(const QString& text, int fallback) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return static_cast<uint32_t>(ok ? value : fallback);
}

void setSettingsEnabled(TMainForm& form, bool enabled) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{form.cmbGenInterval, form.cmbGenTimes, form.cmbGenDataCnt,
                                         form.edtGenStartAD, form.edtGenEndAD}) {
        w->setEnabled(enabled);
    }
}

// Refuse generator work on a slot without a generator: nothing may go to module 0 as one.
bool requireGenerator(TMainForm& form, int slot, bool report) {
    if (hasGenerator(form.state(), slot)) return true;
    if (report) {
        form.LogMessage(form.pageCaption(slot) +
                        QStringLiteral(" この回路には信号発生モジュールがありません。"));
    }
    return false;
}

}  // namespace

PatternError ParsePattern(const QString& text, uint8_t (*samples)[kPatternSamples]) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        if (line.size() < 3) return PatternError::Channel;
        const QChar digit = line[2];
        if (digit < QLatin1Char('1') || digit > QLatin1Char('9')) return PatternError::Channel;
        const int channel = digit.unicode() - '1';
        const int equals = line.indexOf(QLatin1Char('='));
        const QString bits = equals >= 0 ? line.mid(equals + 1) : line;
        if (bits.size() > kPatternSamples) return PatternError::Value;
        uint8_t* row = samples[channel];
        for (qsizetype i = 0; i < bits.size(); ++i) {
            if (bits[i] == QLatin1Char('1')) {
                row[i] = 255;
            } else if (bits[i] == QLatin1Char('0')) {
                row[i] = 0;
            } else {
                return PatternError::Value;
            }
        }
    }
    return PatternError::None;
}

void StartGeneration(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, true)) return;
    AppState& state = form.state();
    const VantixApi& api = form.api();
    const int32_t module = state.moduleOf(slot);
    auto& samples = captureBuffer()[slot];
    const int channels = std::clamp(state.channelsOf(slot), 0, VANTIX_CHANNELS);
    const int dataCount = std::clamp(state.dataCountOf(slot), 0, kPatternSamples);
    for (int c = 0; c < channels; ++c) std::memset(samples[c], 0, dataCount);

    switch (ParsePattern(form.memGenData->toPlainText(), samples)) {
        case PatternError::Channel:
            form.LogMessage(QStringLiteral("信号発生データのCHの値が異常です。"));
            return;
        case PatternError::Value:
            form.LogMessage(QStringLiteral("信号発生データの値が異常です。"));
            return;
        case PatternError::None:
            break;
    }

    state.SlotRunning[slot] = true;
    form.btnGenRun->setEnabled(false);
    setSettingsEnabled(form, false);
    const QString caption = form.pageCaption(slot);
    form.LogMessage(caption + QStringLiteral(" データ転送中です。"));
    api.SendGenData(slot, state.HardwareInfo, state.Table, &captureBuffer()[0][0][0]);
    sendPlain(api, module, cmd::kBeforeUploadOrStart);
    for (int i = 0; i < 16; ++i) sendPlain(api, module, cmd::kAfterUpload);
    if (isAddressRange(state, module)) {
        sendValue(api, module, cmd::kSetStartAddress, numberOr(form.edtGenStartAD->text(), 0));
        sendValue(api, module, cmd::kSetEndAddress, numberOr(form.edtGenEndAD->text(), 255));
    }
    form.LogMessage(caption + QStringLiteral(" 信号発生中です。"));
    sendPlain(api, module, cmd::kBeforeUploadOrStart);
    sendPlain(api, module, cmd::kStartGeneration);
    form.setTimerInterval(kPollIntervalMs);
    form.btnGenStop->setEnabled(true);
}

void StopGeneration(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, false)) return;
    AppState& state = form.state();
    state.SlotRunning[slot] = false;
    state.SlotStopping[slot] = true;
    form.btnGenStop->setEnabled(false);
    sendPlain(form.api(), state.moduleOf(slot), cmd::kStopGeneration);
}

void GeneratorStatus(TMainForm& form, int slot, uint32_t status) {
    AppState& state = form.state();
    const QString caption = form.pageCaption(slot);
    if (state.SlotStopping[slot]) {
        if (status & status::kGeneratorStopping) return;
        state.SlotStopping[slot] = false;
        form.btnGenRun->setEnabled(true);
        setSettingsEnabled(form, true);
        form.LogMessage(caption + QStringLiteral(" 信号発生を中断しました。"));
    } else {
        if (status & status::kGenerating) return;
        state.SlotRunning[slot] = false;
        form.btnGenRun->setEnabled(true);
        form.btnGenStop->setEnabled(false);
        setSettingsEnabled(form, true);
        form.LogMessage(caption + QStringLiteral(" 信号発生が終わりました。"));
    }
    IdleCheck(form);
}

void SetGeneratorInterval(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, false)) return;
    sendValue(form.api(), form.state().moduleOf(slot), cmd::kSetOutputInterval,
              IntervalCode(selectedItemIndex(form.cmbGenInterval)));
}

void SetGeneratorTimes(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, false)) return;
    const QString text = form.cmbGenTimes->currentText();
    const uint32_t once = text == QStringLiteral("連続") ? 0 : 1;
    sendValue(form.api(), form.state().moduleOf(slot), cmd::kSetRepeatMode, once);
}

void SetGeneratorDataCount(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, false)) return;
    uint32_t code = 5;
    if (form.state().dataCountOf(slot) == 256) {
        const QString text = form.cmbGenDataCnt->currentText();
        if (text == QLatin1String("64")) code = 6;
        if (text == QLatin1String("128")) code = 7;
        if (text == QLatin1String("256")) code = 8;
    }
    sendValue(form.api(), form.state().moduleOf(slot), cmd::kSetPatternLength, code);
}

void ApplyGeneratorVisibility(TMainForm& form, int32_t module) {
    const bool addressRange = isAddressRange(form.state(), module);
    form.cmbGenDataCnt->setVisible(!addressRange);
    form.lblGenDataCnt->setVisible(!addressRange);
    for (QWidget* w : std::initializer_list<QWidget*>{form.edtGenStartAD, form.lblGenStartAD,
                                                      form.edtGenEndAD, form.lblGenEndAD}) {
        w->setVisible(addressRange);
    }
}

}  // namespace vantix::app

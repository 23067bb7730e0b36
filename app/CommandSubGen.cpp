// SPDX-License-Identifier: MIT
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

#include "app/CommandSub.h"
#include "app/Main.h"
#include "common/protocol/Commands.h"
#include "session/Choices.h"
#include "session/Pattern.h"

namespace vantix::app {
namespace {

// Runs the pattern generator of one slot from the controls on its page. StartGeneration checks the
// settings, parses the text into the slot's buffer, confirms the settings with the module, uploads
// and starts. After that the poll passes each status word to GeneratorStatus until the run has
// ended or the stop is complete. SlotRunning and SlotStopping carry the phase between these calls,
// and a failed transfer during the start goes through EndRunOnFailure, which clears both. Outside
// a run, the setters pass a changed setting on at once if its text is a listed value.
const QString kOnce = QStringLiteral("1回");
// Both texts are compared exactly with what the combo shows; anything else counts as unlisted at
// Run and is not sent by SetGeneratorTimes.
const QString kContinuous = QStringLiteral("連続");

// The text as a decimal integer, fallback when it is none.
uint32_t numberOr(const QString& text, int fallback) {
    // Base 10 is fixed, so "0x10" and an empty text both give the fallback. With the fallbacks
    // StartGeneration passes, two blank address fields mean 0 to 255.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return static_cast<uint32_t>(ok ? value : fallback);
}

// Refuse generator work on a slot without a generator: nothing may go to module 0 as one.
bool requireGenerator(TMainForm& form, int slot, bool report) {
    if (form.session().hasGenerator(slot)) return true;
    // Only StartGeneration asks for the log line; the stop and the setters return silently.
    if (report) {
        form.LogMessage(form.pageCaption(slot) +
                        QStringLiteral(" この回路には信号発生モジュールがありません。"));
    }
    return false;
}

std::optional<int> intervalChoice(const QComboBox* combo) {
    // The result is a position in generatorIntervals(), not the code the module takes; callers
    // look the code up in that table.
    return session::choiceByText(session::generatorIntervals(), combo->currentText().toStdString());
}

// A setting as its label and control show it: 発生間隔「100nS」.
QString named(const QLabel* label, const QComboBox* combo) {
    return label->text() + QStringLiteral("「") + combo->currentText() + QStringLiteral("」");
}

// The first setting whose text is none of its items, with its label; nullopt when all are items.
std::optional<QString> unlistedSetting(TMainForm& form, int slot) {
    if (!intervalChoice(form.cmbGenInterval)) return named(form.Label1, form.cmbGenInterval);
    const QString times = form.cmbGenTimes->currentText();
    if (times != kOnce && times != kContinuous) return named(form.Label2, form.cmbGenTimes);
    // The data count is checked only where the module lets it be chosen. Elsewhere its combo is
    // disabled, and a text the user cannot change must not block the run.
    if (form.session().choosesLength(slot) &&
        !session::lengthByText(form.cmbGenDataCnt->currentText().toStdString())) {
        return named(form.lblGenDataCnt, form.cmbGenDataCnt);
    }
    return std::nullopt;
}

// Make sure the module holds the three settings as the controls show them (all are list items).
std::optional<session::Outcome> confirmSettings(TMainForm& form, int slot) {
    // Called only after unlistedSetting found nothing, so the interval is present. The length can
    // still be missing on a module that does not choose it, and then the last entry of
    // kPatternLengths is passed.
    const auto interval = intervalChoice(form.cmbGenInterval);
    const auto words = session::lengthByText(form.cmbGenDataCnt->currentText().toStdString());
    return form.session().confirmGeneratorSettings(
        slot, session::generatorIntervals()[static_cast<std::size_t>(interval.value_or(0))].code,
        form.cmbGenTimes->currentText() == kContinuous, words.value_or(session::kPatternLengths.back()));
}

// The setting a generator command sets, named as its control shows it.
QString settingName(TMainForm& form, int32_t code) {
    if (code == cmd::kSetOutputInterval) return named(form.Label1, form.cmbGenInterval);
    if (code == cmd::kSetRepeatMode) return named(form.Label2, form.cmbGenTimes);
    // Any code other than the two above is named as the data count, so a further setting command
    // needs its own line here.
    return named(form.lblGenDataCnt, form.cmbGenDataCnt);
}

// The application's lines for a pattern error: the message it has always logged, then where and why.
QStringList patternErrorLines(const QString& caption, const session::PatternError& error,
                              const std::vector<std::string>& lines) {
    const QString start =
        QString::fromStdString(session::lineStart(lines[static_cast<std::size_t>(error.line - 1)]));
    const QString where =
        caption + QStringLiteral(" %1行目「").arg(error.line) + start + QStringLiteral("」: ");
    switch (error.fault) {
        case session::PatternFault::Channel:
            return {QStringLiteral("信号発生データのCHの値が異常です。"),
                    where + QStringLiteral("チャンネル番号（CH1～CH%1）がありません。").arg(VANTIX_CHANNELS)};
        case session::PatternFault::Bit:
            return {QStringLiteral("信号発生データの値が異常です。"),
                    where + QStringLiteral("%1ビット目の「").arg(error.bit) +
                        QString::fromStdString(error.character) +
                        QStringLiteral("」は0でも1でもありません。")};
        // Leaves the switch for the return below it, which gives the function a result on every
        // path.
        case session::PatternFault::TooLong:
            break;
    }
    return {QStringLiteral("信号発生データの値が異常です。"),
            where + QStringLiteral("%1ビットより長いです。").arg(VANTIX_SAMPLES_PER_CHANNEL)};
}

}  // namespace

void SetGeneratorSettingsEnabled(TMainForm& form, int slot, bool enabled) {
    // The element type is spelled out because the list mixes combo boxes and line edits, from
    // which no common type would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{form.cmbGenInterval, form.cmbGenTimes,
                                                      form.edtGenStartAD, form.edtGenEndAD}) {
        w->setEnabled(enabled);
    }
    const session::Session& s = form.session();
    // True only for a generator that is present and has a fixed length; on a slot without one the
    // combo simply follows enabled and gets no tooltip.
    const bool ignored = s.hasGenerator(slot) && !s.choosesLength(slot);
    form.cmbGenDataCnt->setEnabled(enabled && !ignored);
    form.cmbGenDataCnt->setToolTip(
        ignored
            ? QStringLiteral(
                  "この信号発生モジュールは発生データ数を選べません。パターンは%1ワードごとに繰り返します。")
                  .arg(s.dataCountOf(slot))
            : QString());
}

void StartGeneration(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, true)) return;
    AppState& state = form.state();
    session::Session& s = form.session();
    const QString caption = form.pageCaption(slot);
    if (const auto unlisted = unlistedSetting(form, slot)) {
        form.LogMessage(caption + QStringLiteral(" ") + *unlisted +
                        QStringLiteral("は選べません。一覧の値から選んでください。"));
        return;
    }
    // A reference, so that the clearing and the parsing work on the slot's own buffer.
    auto& samples = captureBuffer()[slot];
    // The counts come from the instrument; clamping them keeps the memset below inside the
    // buffer's rows and each row's length.
    const int channels = std::clamp(state.channelsOf(slot), 0, VANTIX_CHANNELS);
    const int dataCount = std::clamp(state.dataCountOf(slot), 0, VANTIX_SAMPLES_PER_CHANNEL);
    // Clears the earlier pattern before the new text is parsed, so a text that turns out faulty
    // has already cost the slot its old samples.
    for (int c = 0; c < channels; ++c) std::memset(samples[c], 0, dataCount);

    const std::vector<std::string> lines =
        session::patternLinesFromText(form.memGenData->toPlainText().toStdString());
    session::PatternLengths lengths{};
    if (const auto error = session::parsePattern(lines, samples, &lengths)) {
        for (const QString& line : patternErrorLines(caption, *error, lines)) form.LogMessage(line);
        return;
    }
    // Only a notice: the run goes on with the channels the module has.
    const std::vector<int> beyond = session::channelsBeyond(lengths, channels);
    if (!beyond.empty()) {
        QStringList names;
        for (int channel : beyond) names << QStringLiteral("CH%1").arg(channel);
        form.LogMessage(caption + QStringLiteral(" ") + names.join(QStringLiteral("、")) +
                        QStringLiteral("はこの信号発生モジュールの%1チャンネルを超えるため出力されません。")
                            .arg(channels));
    }

    // From here on every failure has to leave through EndRunOnFailure; a plain return would keep
    // the slot busy with Run and the settings disabled.
    state.SlotRunning[slot] = true;
    form.btnGenRun->setEnabled(false);
    SetGeneratorSettingsEnabled(form, slot, false);
    // A setting whose command failed is sent again: a pattern must not play at another interval,
    // length or repeat than the controls show.
    if (const auto failed = confirmSettings(form, slot)) {
        EndRunOnFailure(form, slot, settingName(form, failed->code) + QStringLiteral("の設定"),
                        failed->result);
        return;
    }
    form.LogMessage(caption + QStringLiteral(" データ転送中です。"));
    if (const int32_t result = s.upload(slot); result != VANTIX_OK) {
        EndRunOnFailure(form, slot, QStringLiteral("信号発生データの転送"), result);
        return;
    }
    // Every command of the start goes out as before; a failed one means nothing may be playing.
    if (const auto failed =
            s.startPattern(slot, numberOr(form.edtGenStartAD->text(), 0),
                           numberOr(form.edtGenEndAD->text(), 255), session::Checking::CarryOn)) {
        EndRunOnFailure(form, slot, QStringLiteral("信号発生の開始"), failed->result);
        return;
    }
    form.LogMessage(caption + QStringLiteral(" 信号発生中です。"));
    // GeneratorStatus takes any status that is not generating as the end of the run, so polling is
    // set up only after the start has succeeded.
    form.setTimerInterval(kPollIntervalMs);
    form.btnGenStop->setEnabled(true);
}

void StopGeneration(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, false)) return;
    AppState& state = form.state();
    // Moving from running to stopping keeps busy() true, so the poll goes on. Run and the settings
    // stay disabled until GeneratorStatus sees that the stop is complete.
    state.SlotRunning[slot] = false;
    state.SlotStopping[slot] = true;
    form.btnGenStop->setEnabled(false);
    form.session().stopGeneration(slot);
}

void GeneratorStatus(TMainForm& form, int slot, uint32_t status) {
    AppState& state = form.state();
    const QString caption = form.pageCaption(slot);
    // Stopping is tested first because StopGeneration has already cleared SlotRunning. An early
    // return in either branch leaves the flags alone, and the next tick asks again.
    if (state.SlotStopping[slot]) {
        if (session::Session::generatorStopping(status)) return;
        state.SlotStopping[slot] = false;
        form.btnGenRun->setEnabled(true);
        SetGeneratorSettingsEnabled(form, slot, true);
        form.LogMessage(caption + QStringLiteral(" 信号発生を中断しました。"));
    } else {
        if (session::Session::generating(status)) return;
        state.SlotRunning[slot] = false;
        form.btnGenRun->setEnabled(true);
        // Needed in this branch only; after a stop, StopGeneration has already disabled the
        // button.
        form.btnGenStop->setEnabled(false);
        SetGeneratorSettingsEnabled(form, slot, true);
        form.LogMessage(caption + QStringLiteral(" 信号発生が終わりました。"));
    }
    // Reached only when this slot has become idle; the timer keeps running if another slot is
    // still busy.
    IdleCheck(form);
}

// Typed text is checked at Run; only a choice of the list reaches the module.
void SetGeneratorInterval(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, false)) return;
    if (const auto index = intervalChoice(form.cmbGenInterval)) {
        form.session().setOutputInterval(slot, session::generatorIntervals()[*index].code);
    }
}

void SetGeneratorTimes(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, false)) return;
    const QString text = form.cmbGenTimes->currentText();
    // Other text is dropped here, so the comparison passed to setRepeat is false only for a single
    // run.
    if (text == kOnce || text == kContinuous) form.session().setRepeat(slot, text == kContinuous);
}

void SetGeneratorDataCount(TMainForm& form, int slot) {
    if (!requireGenerator(form, slot, false)) return;
    if (const auto words = session::lengthByText(form.cmbGenDataCnt->currentText().toStdString())) {
        form.session().setPatternLength(slot, *words);
    }
}

void ApplyGeneratorVisibility(TMainForm& form, int slot) {
    const bool addressRange = form.session().playsAddressRange(slot);
    form.cmbGenDataCnt->setVisible(!addressRange);
    form.lblGenDataCnt->setVisible(!addressRange);
    for (QWidget* w : std::initializer_list<QWidget*>{form.edtGenStartAD, form.lblGenStartAD,
                                                      form.edtGenEndAD, form.lblGenEndAD}) {
        w->setVisible(addressRange);
    }
    // Also refreshes the data count's tooltip, which depends on the slot being shown.
    SetGeneratorSettingsEnabled(form, slot, true);
}

}  // namespace vantix::app

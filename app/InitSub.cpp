// SPDX-License-Identifier: MIT
// The start-up's log lines.
#include "app/InitSub.h"

#include "common/VantixLibIF.h"

namespace vantix::app {

// Turns the outcome of a start-up step into the Japanese line to log, or nullopt when there is
// nothing to say. bringUpMessage chooses the table by step, since each of the three functions
// knows only the codes of its own step. Opening and downloading stay silent on success, while the
// module check reports success too. A code that a table does not list also gives nullopt, so a new
// result code stays unlogged until it gets a case.
std::optional<QString> openMessage(int32_t result) {
    switch (result) {
        case VANTIX_ERR_KIT_OPEN:
        case VANTIX_ERR_KIT_VERSION:
            return QStringLiteral("USBドライバをオープンできません。");
        case VANTIX_ERR_DEVICE_OPEN:
            return QStringLiteral("USBデバイスをオープンできません。");
        case VANTIX_ERR_NO_DEVICE:
            return QStringLiteral("Vantixが見つかりません。");
        case VANTIX_WARN_UNKNOWN_TYPE:
            return QStringLiteral("接続している機器はVantixではありません。");
        case VANTIX_WARN_SEVERAL:
            return QStringLiteral("複数のVantixを接続しています。");
        default:
            return std::nullopt;
    }
}

std::optional<QString> downloadMessage(int32_t result, const QByteArray& modeName) {
    switch (result) {
        case VANTIX_ERR_UNKNOWN_MODE:
            // The mode name appears in this message alone, and its bytes are read as UTF-8.
            return QStringLiteral("このモード「") + QString::fromUtf8(modeName) +
                   QStringLiteral("」に対応する回路は存在しません。");
        case VANTIX_ERR_FILE_MISSING:
            return QStringLiteral("ダウンロードするファイルが見つかりません。");
        case VANTIX_ERR_FILE_CONTENT:
            return QStringLiteral("ダウンロードするファイルの内容が異常です。");
        case VANTIX_ERR_NSTATUS:
            return QStringLiteral("ダウンロードの異常です(nSTATUS=0)。");
        case VANTIX_ERR_CONF_DONE:
            return QStringLiteral("ダウンロードの異常です(CONF_DONE=0)。");
        default:
            return std::nullopt;
    }
}

std::optional<QString> checkMessage(int32_t result) {
    switch (result) {
        // Success has a line of its own here, so a caller cannot take a returned message as a sign
        // of failure.
        case VANTIX_OK:
            return QStringLiteral("ハードウェアは正常です。");
        case VANTIX_ERR_NO_MODULE:
            return QStringLiteral("回路モジュールが見つかりません。");
        case VANTIX_ERR_NO_ANA_GEN:
            return QStringLiteral("ロジアナおよび信号発生モジュールが見つかりません。");
        case VANTIX_ERR_ANA_CHANNELS:
            return QStringLiteral("ロジアナのチャンネル数が異常です。");
        case VANTIX_ERR_ANA_DEPTH:
            return QStringLiteral("ロジアナのデータ数が異常です。");
        case VANTIX_ERR_GEN_CHANNELS:
            return QStringLiteral("信号発生のチャンネル数が異常です。");
        case VANTIX_ERR_GEN_DEPTH:
            return QStringLiteral("信号発生のデータ数が異常です。");
        default:
            return std::nullopt;
    }
}

std::optional<QString> bringUpMessage(const session::Session& session, const session::Outcome& step) {
    switch (step.step) {
        case session::Step::Open:
            return openMessage(step.result);
        case session::Step::Download:
            // The name is read from the session at the time of the call, so it must still be the
            // mode whose download is reported.
            return downloadMessage(step.result, QByteArray::fromStdString(session.modeName));
        case session::Step::Query:
            // A property read that failed looks like an absent module: the hardware is not sound.
            if (step.result == VANTIX_OK && session.answerIncomplete()) {
                return QStringLiteral(
                    "計測器のモジュール問い合わせへの応答が不完全でした（プロパティの読み取りに失敗）。");
            }
            // A failure code comes here even when the answer was incomplete, so the specific fault
            // is named; VANTIX_OK gets here only with a complete answer.
            return checkMessage(step.result);
        default:
            return std::nullopt;
    }
}

}  // namespace vantix::app

// Start-up tables and module set-up.
#include "InitSub.h"

#include <algorithm>

#include "protocol/Commands.h"
#include "protocol/Modes.h"

namespace vantix::app {

QByteArray modeNameFor(int32_t deviceType, const QByteArray& current) {
    // A type without a mode of its own leaves the mode name as it was.
    const std::string_view mode = modes::startupMode(deviceType);
    return mode.empty() ? current : QByteArray(mode.data(), static_cast<qsizetype>(mode.size()));
}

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

void sendValue(const VantixApi& api, int32_t module, int32_t code, uint32_t value) {
    const uint32_t payload[2] = {value, 0};
    api.SendCommand(module, code, sizeof payload, payload, 1);
}

void sendPlain(const VantixApi& api, int32_t module, int32_t code) {
    const uint32_t none[1] = {0};
    api.SendCommand(module, code, 0, none, 0);
}

void InitAnalyzerModule(const VantixApi& api, int32_t module) {
    // 128 is the code of "5nS", the interval the analyzer tab selects at start-up.
    sendValue(api, module, cmd::kSetSampleInterval, 128);
    sendValue(api, module, cmd::kAnalyzerSetup1, 1);
    for (int32_t code = cmd::kAnalyzerSetup1 + 1; code <= cmd::kAnalyzerSetupLast; ++code) {
        sendValue(api, module, code, 0);
    }
}

void InitGeneratorModule(const VantixApi& api, int32_t module) {
    sendValue(api, module, cmd::kSetOutputInterval, 113);  // "100nS"
    sendValue(api, module, cmd::kSetPatternLength, 8);     // 2^8 = 256 words
    sendValue(api, module, cmd::kSetRepeatMode, 1);        // once
}

void InitModules(const VantixApi& api, const AppState& state) {
    if (state.DeviceType == 8) sendValue(api, 8, cmd::kModule8Setup, 0);
    // Counts beyond the table's four slots per kind would read past it.
    const int analyzers = std::clamp(state.Counts[0], 0, kFirstGeneratorSlot);
    const int generators = std::clamp(state.Counts[1], 0, kSlots - kFirstGeneratorSlot);
    for (int slot = 0; slot < analyzers; ++slot) InitAnalyzerModule(api, state.moduleOf(slot));
    for (int slot = kFirstGeneratorSlot; slot < kFirstGeneratorSlot + generators; ++slot) {
        InitGeneratorModule(api, state.moduleOf(slot));
    }
}

}  // namespace vantix::app

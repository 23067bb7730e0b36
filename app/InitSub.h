// Start-up tables and the per-module set-up commands sent after a good module query.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "AppState.h"
#include "VantixApi.h"

namespace vantix::app {

// The circuit mode for a model; unknown models keep the current name.
QByteArray modeNameFor(int32_t deviceType, const QByteArray& current);

// Log lines for OpenUSB, DownLoad and CheckProperty results; nullopt where a code has none.
std::optional<QString> openMessage(int32_t result);
std::optional<QString> downloadMessage(int32_t result, const QByteArray& modeName);
std::optional<QString> checkMessage(int32_t result);

// Send an analyzer module its seven set-up values.
void InitAnalyzerModule(const VantixApi& api, int32_t module);
// Send a generator module the values the generator tab shows at start-up.
void InitGeneratorModule(const VantixApi& api, int32_t module);
// After a good query: module 8's set-up on DeviceType 8, then every analyzer and generator.
void InitModules(const VantixApi& api, const AppState& state);

// Send a command with the 8-byte payload (value, 0).
void sendValue(const VantixApi& api, int32_t module, int32_t code, uint32_t value);
// Send a command with no payload.
void sendPlain(const VantixApi& api, int32_t module, int32_t code);

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
// The start-up's log lines for the results of OpenUSB, DownLoad and CheckProperty.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "session/Session.h"

namespace vantix::app {

// Log lines for OpenUSB, DownLoad and CheckProperty results; nullopt where a code has none.
std::optional<QString> openMessage(int32_t result);
std::optional<QString> downloadMessage(int32_t result, const QByteArray& modeName);
std::optional<QString> checkMessage(int32_t result);
// The log line for one step of the bring-up; nullopt where the step has none.
std::optional<QString> bringUpMessage(const session::Session& session, const session::Outcome& step);

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
// The program's few options: --virtual[=TYPE], a file to open in the viewer, and the hidden
// screenshot aid.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vantix::app {

struct StartOptions {
    std::optional<QString> virtualType;  // set by --virtual, "8" when given without a value
    QString openPath;                    // a sigrok session to show in the viewer (file managers' %f)
    QString screenshotPath;              // hidden: save the window there after start-up and quit
    bool screenshotCapture = false;      // hidden: generate and capture on a loopback circuit first
    int screenshotPage = 0;              // hidden: the page shown in the screenshot
};

// The help text when the arguments ask for it (-h, --help); read before any window system is
// opened, so help works without a display.
std::optional<QString> requestedHelp(const QStringList& arguments);

// Load Qt's own Japanese texts, so its standard dialogs speak the application's language; false when
// the translation is not installed.
bool installQtTranslation();

// Parse the arguments (Qt's own already removed); prints an error and exits on demand.
StartOptions parseCommandLine(const QStringList& arguments);

}  // namespace vantix::app

// The program's few options: --virtual[=TYPE] and the hidden screenshot aid.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vantix::app {

struct StartOptions {
    std::optional<QString> virtualType;  // set by --virtual, "8" when given without a value
    QString screenshotPath;              // hidden: save the window there after start-up and quit
    bool screenshotCapture = false;      // hidden: generate and capture on a loopback circuit first
    int screenshotPage = 0;              // hidden: the page shown in the screenshot
};

// Parse the arguments (Qt's own already removed); prints help or an error and exits on demand.
StartOptions parseCommandLine(const QStringList& arguments);

// The virtual instrument's option text with its type entry replaced by type=TYPE, others kept.
QString withVirtualType(const QString& options, const QString& type);

// Point the library at the virtual instrument beside the program, of model type.
void selectVirtualInstrument(const QString& programFolder, const QString& type);

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
// The program's entry: options, application set-up, the main window and the message loop.
#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/Screenshot.h"
#include "app/ViewerLink.h"
#include "app/dlgAbout.h"
#include "session/Locate.h"

// Runs start-up in an order that matters: help is answered from the raw arguments, font, icon and
// translation are set before a window is built, and a virtual instrument is selected before the
// main form receives the call table. A requested file or screenshot is only scheduled here; both
// run from timers once exec() starts the event loop.
int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // Help needs no window system: answer it before the application connects to a display.
    if (const auto help = vantix::app::requestedHelp(arguments)) {
        std::fputs(help->toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantixSample"));
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(vantix::app::programIcon()));
    vantix::app::installQtTranslation();

    // Read from Qt's list and not the raw one, because QApplication has taken out the options it
    // handles itself, such as -platform.
    const vantix::app::StartOptions options = vantix::app::parseCommandLine(QApplication::arguments());
    QString missingVirtual;
    if (options.virtualType) {
        const std::string folder = vantix::session::programFolder();
        if (const auto plugin = vantix::session::virtualPluginPath(folder)) {
            vantix::session::selectVirtualInstrument(*plugin, options.virtualType->toStdString());
        } else {
            // Start-up goes on without the plugin; the form gets the path where it was expected.
            // An empty string tells it that nothing is missing.
            missingVirtual = QString::fromStdString(vantix::session::expectedPluginPath(folder));
        }
    }

    vantix::app::TMainForm mainForm(vantix::app::libraryApi(), nullptr, missingVirtual);
    mainForm.show();
    if (!options.openPath.isEmpty()) mainForm.viewerLink->openWhenShown(options.openPath);
    if (!options.screenshotPath.isEmpty()) {
        vantix::app::scheduleScreenshot(mainForm, options.screenshotPath, options.screenshotCapture,
                                        options.screenshotPage);
    }
    return QApplication::exec();
}

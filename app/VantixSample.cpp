// The program's entry: application set-up, options, the main window and the message loop.
#include <QApplication>
#include <QIcon>

#include "CommandLine.h"
#include "Main.h"
#include "Screenshot.h"
#include "dlgAbout.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantixSample"));
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(vantix::app::programIcon()));

    const vantix::app::StartOptions options = vantix::app::parseCommandLine(QApplication::arguments());
    if (options.virtualType) {
        vantix::app::selectVirtualInstrument(QCoreApplication::applicationDirPath(), *options.virtualType);
    }

    vantix::app::TMainForm mainForm;
    mainForm.show();
    if (!options.screenshotPath.isEmpty()) {
        vantix::app::scheduleScreenshot(mainForm, options.screenshotPath, options.screenshotCapture,
                                        options.screenshotPage);
    }
    return QApplication::exec();
}

// Command line: --help, --virtual[=TYPE], and the hidden screenshot options.
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace vantix::app {

StartOptions parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Vantix logic analyzer and pattern generator. Without options it uses the "
                       "instrument on the USB port."));
    parser.addHelpOption();
    const QCommandLineOption virtualOption(
        QStringLiteral("virtual"),
        QStringLiteral("Use the virtual instrument (libvantix_virtual.so beside the program) as model TYPE "
                       "(default 8); other settings in VANTIX_VIRTUAL are kept."),
        QStringLiteral("TYPE"));
    QCommandLineOption screenshotOption(QStringLiteral("screenshot"), QString(), QStringLiteral("PATH"));
    screenshotOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption captureOption(QStringLiteral("screenshot-capture"));
    captureOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption pageOption(QStringLiteral("screenshot-page"), QString(), QStringLiteral("INDEX"));
    pageOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({virtualOption, screenshotOption, captureOption, pageOption});

    // QCommandLineParser has no optional values: a bare --virtual means the default model.
    QStringList args = arguments;
    for (QString& arg : args) {
        if (arg == QLatin1String("--virtual") || arg == QLatin1String("-virtual")) arg = "--virtual=8";
    }
    parser.process(args);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\n",
                     qPrintable(QCoreApplication::applicationName()),
                     qPrintable(parser.positionalArguments().first()));
        std::exit(2);
    }

    StartOptions options;
    if (parser.isSet(virtualOption)) {
        const QString type = parser.value(virtualOption);
        bool ok = false;
        type.toInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "--virtual: TYPE must be a number, not '%s'\n", qPrintable(type));
            std::exit(2);
        }
        options.virtualType = type;
    }
    options.screenshotPath = parser.value(screenshotOption);
    options.screenshotCapture = parser.isSet(captureOption);
    options.screenshotPage = parser.value(pageOption).toInt();
    return options;
}

QString withVirtualType(const QString& options, const QString& type) {
    QStringList entries;
    for (const QString& entry : options.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!entry.trimmed().startsWith(QLatin1String("type="))) entries << entry;
    }
    entries.prepend(QStringLiteral("type=") + type);
    return entries.join(QLatin1Char(','));
}

void selectVirtualInstrument(const QString& programFolder, const QString& type) {
    qputenv("VANTIX_KIT", (programFolder + QStringLiteral("/libvantix_virtual.so")).toLocal8Bit());
    const QString current = QString::fromLocal8Bit(qgetenv("VANTIX_VIRTUAL"));
    qputenv("VANTIX_VIRTUAL", withVirtualType(current, type).toLocal8Bit());
}

}  // namespace vantix::app

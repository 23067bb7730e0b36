// SPDX-License-Identifier: MIT
// Command line: --help, --virtual[=TYPE], FILE, and the hidden screenshot options.
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

namespace vantix::app {
namespace {

// Turns the argument list into either a help text or a StartOptions value. requestedHelp and
// parseCommandLine both set up their parser through addOptions, so the help text and the accepted
// options stay the same. The parser demands a value for --virtual, so parseCommandLine rewrites a
// bare one before parsing and then copies the results out. A second file or a TYPE that is no
// number ends the process with status 2.
const QString kVirtual = QStringLiteral("virtual");
const QString kScreenshot = QStringLiteral("screenshot");
const QString kCapture = QStringLiteral("screenshot-capture");
const QString kPage = QStringLiteral("screenshot-page");

void addOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Vantix logic analyzer and pattern generator. Without options it uses the "
                       "instrument on the USB port."));
    parser.addHelpOption();
    const QCommandLineOption virtualOption(
        kVirtual,
        QStringLiteral("Use the virtual instrument (libvantix_virtual.so) as model TYPE (default 8); other "
                       "settings in VANTIX_VIRTUAL are kept."),
        QStringLiteral("TYPE"));
    QCommandLineOption screenshotOption(kScreenshot, QString(), QStringLiteral("PATH"));
    screenshotOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption captureOption(kCapture);
    captureOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption pageOption(kPage, QString(), QStringLiteral("INDEX"));
    pageOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({virtualOption, screenshotOption, captureOption, pageOption});
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A sigrok session (.sr), VCD or CSV file to show in the waveform viewer."),
        QStringLiteral("[FILE]"));
}

// Decimal integers that fit an int pass, so "8" and "-3" do; "8x", an empty text and 99999999999
// do not.
bool isNumber(const QString& text) {
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

}  // namespace

bool installQtTranslation() {
    // Static because installTranslator keeps only the pointer: a local translator would be
    // destroyed on return while the application still used it.
    static QTranslator translation;
    if (!translation.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    return QCoreApplication::installTranslator(&translation);
}

std::optional<QString> requestedHelp(const QStringList& arguments) {
    // mid(1) skips the program name. The match is on the whole argument at any position, and
    // helpText only returns the text, whereas the parser's own help handling would exit.
    for (const QString& arg : arguments.mid(1)) {
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help") || arg == QLatin1String("-?")) {
            QCommandLineParser parser;
            addOptions(parser);
            return parser.helpText();
        }
    }
    return std::nullopt;
}

StartOptions parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    addOptions(parser);
    // QCommandLineParser has no optional values: a bare --virtual means the default model, and
    // --virtual TYPE is read as --virtual=TYPE.
    QStringList args;
    // "--virtual 16 a.sr" becomes "--virtual=16 a.sr", and "--virtual a.sr" becomes "--virtual=8
    // a.sr". The ++i consumes the number so that it is not also taken as the file.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--virtual") || arg == QLatin1String("-virtual")) {
            const bool typeFollows = i + 1 < arguments.size() && isNumber(arguments[i + 1]);
            args << QStringLiteral("--virtual=") + (typeFollows ? arguments[++i] : QStringLiteral("8"));
        } else {
            args << arg;
        }
    }
    // process exits by itself on an unknown option, so the code below sees only arguments that
    // parsed.
    parser.process(args);
    if (parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\n",
                     qPrintable(QCoreApplication::applicationName()),
                     qPrintable(parser.positionalArguments().at(1)));
        std::exit(2);
    }

    StartOptions options;
    if (parser.isSet(kVirtual)) {
        const QString type = parser.value(kVirtual);
        // The rewriting above yields numbers only; this catches an explicit value such as
        // --virtual=abc.
        if (!isNumber(type)) {
            std::fprintf(stderr, "--virtual: TYPE must be a number, not '%s'\n", qPrintable(type));
            std::exit(2);
        }
        options.virtualType = type;
    }
    if (!parser.positionalArguments().isEmpty()) options.openPath = parser.positionalArguments().first();
    options.screenshotPath = parser.value(kScreenshot);
    options.screenshotCapture = parser.isSet(kCapture);
    // An absent or unreadable index gives 0 from toInt, the same as the default page.
    options.screenshotPage = parser.value(kPage).toInt();
    return options;
}

}  // namespace vantix::app

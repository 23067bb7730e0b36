// SPDX-License-Identifier: MIT
// Start-up, the message log, the about box and closing, against the recording stand-in.
#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "app/CommandLine.h"
#include "app/dlgAbout.h"
#include "session/Locate.h"
#include "tests/app/AppTest.h"
#include "tests/app/FakeLib.h"

using namespace vantix::app;
using namespace vantix::app::test;

namespace {

// The default circuit of DeviceType 8: a 256-word generator at 1, an 8-channel analyzer at 8.
void type8Circuit(FakeLib& lib) {
    // This also sets deviceType, so a test that wants another type must assign it after this call.
    lib.deviceType = 8;
    lib.addAnalyzer(8, 8, 32768, 4);
    lib.addGenerator(1, 8, 256);
}

// The seven commands, 33 to 39, that set up an analyzer at module m, each with two parameters.
// Tests compare whole vectors, so the order is part of the expectation: 33 carries 128, 34 carries
// 1 and the rest carry zeros.
std::vector<Sent> analyzerSetup(int32_t m) {
    return {{m, 33, {128, 0}}, {m, 34, {1, 0}}, {m, 35, {0, 0}}, {m, 36, {0, 0}},
            {m, 37, {0, 0}},   {m, 38, {0, 0}}, {m, 39, {0, 0}}};
}

// The three generator commands in the order they must be sent, with 161 before 160; sorting this
// list would break the comparisons.
std::vector<Sent> generatorSetup(int32_t m) {
    return {{m, 161, {113, 0}}, {m, 160, {8, 0}}, {m, 163, {1, 0}}};
}

}  // namespace

// Apart from the translation and command-line tests, each test fills in a FakeLib, builds a
// TMainForm on its api() and then reads the recorded calls and the widgets. Start-up runs inside
// the form's constructor, so results and modules must be set on the FakeLib before the form is
// built. The FakeLib is declared first and therefore outlives the form that calls it.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // Fixes both sides of a good start: first what the window shows, then the exact calls the
    // library received.
    void goodStartUpLogsOneLineAndLeavesControlsReady() {
        FakeLib lib;
        type8Circuit(lib);
        TMainForm form(lib.api());

        QCOMPARE(logLines(form), QStringList{"ハードウェアは正常です。"});
        // All eight run controls are usable while both Stop buttons and the polling timer are off,
        // because nothing has been started yet.
        QCOMPARE(enabledCount(runControls(form)), 8);
        QVERIFY(!form.btnAnaStop->isEnabled());
        QVERIFY(!form.btnGenStop->isEnabled());
        QVERIFY(!form.timCheckEnd->isActive());
        QCOMPARE(form.cmbAnaInterval->currentText(), QString("5nS"));
        QCOMPARE(form.cmbGenInterval->currentText(), QString("100nS"));
        QCOMPARE(form.cmbGenTimes->currentText(), QString("1回"));
        QCOMPARE(form.cmbGenDataCnt->currentText(), QString("256"));
        QCOMPARE(form.edtGenStartAD->text(), QString("0"));
        QCOMPARE(form.edtGenEndAD->text(), QString("1023"));
        QCOMPARE(form.memGenData->toPlainText(), QString("CH1=0101\nCH2=1010\nCH3=00001"));
        QCOMPARE(form.PageControl->currentIndex(), 0);
        // Of the eight pages only 0 (first analyzer) and 4 (first generator) are visible, matching
        // the one analyzer and one generator in the circuit.
        for (int page = 0; page < 8; ++page)
            QCOMPARE(form.PageControl->isTabVisible(page), page == 0 || page == 4);

        // Version, open, 225 into a zeroed buffer, download from the program folder, 1 ms, 224, query.
        QCOMPARE(lib.calls[0].fn, std::string("GetLibVersion"));
        QCOMPARE(lib.calls[1].fn, std::string("OpenUSB"));
        QCOMPARE(lib.calls[2].fn, std::string("ReceiveData"));
        QCOMPARE(lib.calls[2].module, 0);
        QCOMPARE(lib.calls[2].code, 225);
        QCOMPARE(lib.calls[2].bytes, 8);
        QCOMPARE(lib.calls[3].fn, std::string("DownLoad"));
        // The folder is compared as file-system encoded bytes. applicationDirPath() has no
        // trailing slash, so the expected value adds the one the library must be given.
        QCOMPARE(lib.downloadFolder, QFile::encodeName(QCoreApplication::applicationDirPath() + "/"));
        QCOMPARE(lib.sleeps, std::vector<int>{1});
        QCOMPARE(form.session().hardwareInfo, 0x00020000u);

        // The full send list has 2 + 7 + 3 = 12 entries: 224 to module 0, 65 to module 8, the
        // analyzer set-up, then the generator set-up. An extra, missing or reordered command fails
        // the comparison.
        std::vector<Sent> expected{{0, 224, {}}, {8, 65, {0, 0}}};
        for (const Sent& s : analyzerSetup(8)) expected.push_back(s);
        for (const Sent& s : generatorSetup(1)) expected.push_back(s);
        QCOMPARE(lib.sent(), expected);
        // sent() holds only the sends, so the place of the query among them is checked by position
        // in the whole call record: it comes before the 65.
        QVERIFY(lib.indexOf("CheckProperty") < lib.indexOf("SendCommand", 65));
        form.close();
    }

    // Qt Test runs this _data slot first and then calls the test once per row. Types 3 and 34 have
    // no mode and expect an empty one, while 4 and 6 share a mode. The column is a QByteArray, so
    // the mode is compared byte for byte.
    void modeFollowsDeviceType_data() {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("1") << 1 << QByteArray("50MHz 8ch 2Kbit");
        QTest::newRow("2") << 2 << QByteArray("50MHz 16ch 1Kbit");
        QTest::newRow("3") << 3 << QByteArray("");
        QTest::newRow("4") << 4 << QByteArray("100MHz 16ch 1Kbit");
        QTest::newRow("5") << 5 << QByteArray("100MHz 8ch 2Kbit");
        QTest::newRow("6") << 6 << QByteArray("100MHz 16ch 1Kbit");
        QTest::newRow("7") << 7
                           << QByteArray(
                                  "\xe6\x8a\x98\xe8\xbf\x94\xe3\x81\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88");
        QTest::newRow("8") << 8 << QByteArray("200MHz 8ch 32Kbit");
        QTest::newRow("9") << 9 << QByteArray("66.6MHz 16ch 1Kbit");
        QTest::newRow("34") << 34 << QByteArray("");
    }
    // Only DeviceType 8 sends 65 to module 8, and before any module set-up.
    void modeFollowsDeviceType() {
        QFETCH(int, deviceType);
        QFETCH(QByteArray, mode);
        FakeLib lib;
        type8Circuit(lib);
        // Must follow type8Circuit(), which would otherwise overwrite the row's type with 8.
        lib.deviceType = deviceType;
        TMainForm form(lib.api());
        QCOMPARE(lib.downloadMode, mode);
        const auto sent = lib.sent();
        // The size test guards the index. Entry 0 is the 224, so entry 1 is the first command
        // after the query; for type 8 it must be the 65, and for the others something else.
        QCOMPARE(sent.size() > 1 && sent[1] == (Sent{8, 65, {0, 0}}), deviceType == 8);
        // Looks through the whole record, so a 65 sent later than second place is caught for the
        // other types too; indexOf gives -1 when nothing matches.
        QCOMPARE(lib.indexOf("SendCommand", 65) >= 0, deviceType == 8);
        form.close();
    }

    void deviceType3ReportsTheEmptyMode() {
        FakeLib lib;
        lib.deviceType = 3;
        // The fake is told to refuse the download, and the message quotes the mode between its
        // brackets, which for type 3 leaves them empty. The failed download also keeps the module
        // query from running.
        lib.downloadResult = VANTIX_ERR_UNKNOWN_MODE;
        TMainForm form(lib.api());
        QCOMPARE(logLines(form), QStringList{"このモード「」に対応する回路は存在しません。"});
        QCOMPARE(enabledCount(runControls(form)), 0);
        QCOMPARE(lib.indexOf("CheckProperty"), -1);
        form.close();
    }

    // Every circuit holds an analyzer and a generator: a query that found only one had a property
    // read fail. The modules found are set up as before, but the log says the answer was incomplete
    // instead of calling the hardware sound, and the run controls are disabled as after the other
    // start-up failures.
    void queryMissingAModuleIsAnIncompleteAnswer() {
        // Runs once with only an analyzer at module 3 and once with only a generator at module 1,
        // each with a new library and form.
        for (const bool analyzer : {true, false}) {
            FakeLib lib;
            // Type 6 is not sent the 65, so the expected list is just 224 followed by the set-up
            // of the module that was found: 8 sends for the analyzer, 4 for the generator.
            lib.deviceType = 6;
            if (analyzer) {
                lib.addAnalyzer(3, 16, 1024);
            } else {
                lib.addGenerator(1, 8, 256);
            }
            TMainForm form(lib.api());
            QCOMPARE(
                logLines(form),
                QStringList{
                    "計測器のモジュール問い合わせへの応答が不完全でした（プロパティの読み取りに失敗）。"});
            QCOMPARE(enabledCount(runControls(form)), 0);
            QVERIFY(!form.btnAnaStop->isEnabled() && !form.btnGenStop->isEnabled());
            std::vector<Sent> expected{{0, 224, {}}};
            if (analyzer) {
                for (const Sent& s : analyzerSetup(3)) expected.push_back(s);
            } else {
                expected.insert(expected.end(), {{1, 161, {113, 0}}, {1, 160, {8, 0}}, {1, 163, {1, 0}}});
            }
            QCOMPARE(lib.sent(), expected);
            form.close();
        }
    }

    // Unlike the later start-up failures, a version mismatch leaves all eight run controls
    // enabled. The single recorded call is the version check itself, so no device was opened.
    void wrongLibraryOpensNothingAndDisablesNothing() {
        FakeLib lib;
        lib.libVersion = 1103;
        TMainForm form(lib.api());
        QCOMPARE(logLines(form), QStringList{"DLLのバージョンが4.50ではありません。"});
        QCOMPARE(lib.calls.size(), size_t{1});
        QCOMPARE(enabledCount(runControls(form)), 8);
        form.close();
    }

    // Each row makes exactly one stage fail and leaves the other two at 0, so the message can be
    // traced to that stage. The "other" rows use codes without a text and expect an empty log.
    void eachFailureLogsItsMessageAndDisables_data() {
        QTest::addColumn<int>("openResult");
        QTest::addColumn<int>("downloadResult");
        QTest::addColumn<int>("checkResult");
        QTest::addColumn<QString>("message");
        QTest::newRow("open 17") << 17 << 0 << 0 << "USBドライバをオープンできません。";
        QTest::newRow("open 18") << 18 << 0 << 0 << "USBドライバをオープンできません。";
        QTest::newRow("open 19") << 19 << 0 << 0 << "USBデバイスをオープンできません。";
        QTest::newRow("open 33") << 33 << 0 << 0 << "Vantixが見つかりません。";
        QTest::newRow("open 34") << 34 << 0 << 0 << "接続している機器はVantixではありません。";
        QTest::newRow("open 35") << 35 << 0 << 0 << "複数のVantixを接続しています。";
        QTest::newRow("open other") << 99 << 0 << 0 << "";
        QTest::newRow("download 1026") << 0 << 1026 << 0 << "ダウンロードするファイルが見つかりません。";
        QTest::newRow("download 1027") << 0 << 1027 << 0 << "ダウンロードするファイルの内容が異常です。";
        QTest::newRow("download 1041") << 0 << 1041 << 0 << "ダウンロードの異常です(nSTATUS=0)。";
        QTest::newRow("download 1042") << 0 << 1042 << 0 << "ダウンロードの異常です(CONF_DONE=0)。";
        QTest::newRow("download other") << 0 << 24 << 0 << "";
        QTest::newRow("check 257") << 0 << 0 << 257 << "回路モジュールが見つかりません。";
        QTest::newRow("check 258") << 0 << 0 << 258 << "ロジアナおよび信号発生モジュールが見つかりません。";
        QTest::newRow("check 273") << 0 << 0 << 273 << "ロジアナのチャンネル数が異常です。";
        QTest::newRow("check 274") << 0 << 0 << 274 << "ロジアナのデータ数が異常です。";
        QTest::newRow("check 401") << 0 << 0 << 401 << "信号発生のチャンネル数が異常です。";
        QTest::newRow("check 402") << 0 << 0 << 402 << "信号発生のデータ数が異常です。";
    }
    // A failure logs its one line (or none), skips every later stage and disables the eight controls.
    void eachFailureLogsItsMessageAndDisables() {
        QFETCH(int, openResult);
        QFETCH(int, downloadResult);
        QFETCH(int, checkResult);
        QFETCH(QString, message);
        FakeLib lib;
        // The circuit itself is good, so the injected result is the only reason for start-up to
        // fail.
        type8Circuit(lib);
        lib.openResult = openResult;
        lib.downloadResult = downloadResult;
        lib.checkResult = checkResult;
        TMainForm form(lib.api());
        // Comparing the whole text covers both cases: one line for a known code, and an empty log
        // for a code without a message.
        QCOMPARE(form.memMessage->toPlainText(), message);
        QCOMPARE(enabledCount(runControls(form)), 0);
        QVERIFY(!form.btnAnaStop->isEnabled() && !form.btnGenStop->isEnabled());
        // Each stage runs only if the earlier ones returned 0. With "open 17" neither call
        // appears; with "download 1026" only DownLoad does; with "check 257" both do.
        QCOMPARE(lib.indexOf("DownLoad") >= 0, openResult == 0);
        QCOMPARE(lib.indexOf("CheckProperty") >= 0, openResult == 0 && downloadResult == 0);
        // The 224 goes out between the download and the query, so "check 257" expects 1 send and
        // "open 17" or "download 1026" expects 0.
        const size_t expectedSends = openResult == 0 && downloadResult == 0 ? 1 : 0;  // only 224
        QCOMPARE(lib.sent().size(), expectedSends);
        form.close();
    }

    // Closing by the menu, the close box or the window manager stops what runs, then closes the device.
    void closingStopsRunningModulesThenClosesTheDevice() {
        FakeLib lib;
        type8Circuit(lib);
        // Every status read returns the same value for every module, so nothing changes between
        // starting the modules and closing the window.
        lib.status = [](int32_t) { return 0xFu; };
        TMainForm form(lib.api());
        form.PageControl->setCurrentIndex(4);
        form.btnGenRun->click();
        form.PageControl->setCurrentIndex(0);
        form.btnAnaRun->click();
        // Drops the start-up and run commands, leaving only what closing causes in the record.
        lib.clearCalls();
        form.mnuExit->trigger();
        // The analyzer is stopped with 17 before the generator with 145, although the generator
        // was started first.
        QCOMPARE(lib.sent(), (std::vector<Sent>{{8, 17, {}}, {1, 145, {}}}));
        // The close must be the last call, because the stop commands need the device to be open
        // still.
        QCOMPARE(lib.calls.back().fn, std::string("USB_Close"));
        QVERIFY(!form.timCheckEnd->isActive());
    }

    void closingWithNothingRunningStillClosesTheDevice() {
        FakeLib lib;
        type8Circuit(lib);
        lib.status = [](int32_t) { return 0xFu; };
        TMainForm form(lib.api());
        // Shown so that the final isVisible() check proves that closing hid the window.
        form.show();
        // A generator that is only stopping receives nothing.
        form.PageControl->setCurrentIndex(4);
        form.btnGenRun->click();
        // The stop command goes out on this click and is cleared from the record below. With the
        // generator already stopping, close() must not send a second one, but it must still close
        // the device exactly once.
        form.btnGenStop->click();
        lib.clearCalls();
        QVERIFY(form.close());
        QVERIFY(lib.sent().empty());
        QCOMPARE(lib.callsOf("USB_Close").size(), size_t{1});
        QVERIFY(!form.isVisible());
    }

    // Qt's standard dialogs (the save dialog) speak Japanese, as the application does.
    void standardDialogsAreJapanese() {
        // translate() returns its source text when no translation is found, so this baseline shows
        // that the change below comes from installQtTranslation().
        QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"), QString("File &name:"));
        QVERIFY(installQtTranslation());
        QVERIFY(QCoreApplication::translate("QFileDialog", "File &name:") != QString("File &name:"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), QString("保存"));
    }

    // Asked for the virtual instrument where it is not installed: said so, and the USB port untried.
    void missingVirtualInstrumentIsNamed() {
        FakeLib lib;
        type8Circuit(lib);
        // The fake would open without error, so the absence of OpenUSB below shows that the form
        // gave up on the missing plug-in by itself.
        TMainForm form(lib.api(), nullptr, "/x/libvantix_virtual.so");
        QCOMPARE(logLines(form),
                 QStringList{"仮想計測器 /x/libvantix_virtual.so がインストールされていません。"});
        QVERIFY(lib.indexOf("OpenUSB") < 0);
        QCOMPARE(enabledCount(runControls(form)), 0);
        form.close();
    }

    void logMessageAddsExactlyOneLineAndKeepsItInView() {
        FakeLib lib;
        // A failed open leaves one known line in the log, the first of the three expected after
        // two empty messages. Empty messages must count as lines, so 40 more give 1 + 2 + 40 = 43.
        lib.openResult = VANTIX_ERR_NO_DEVICE;
        TMainForm form(lib.api());
        form.show();
        form.LogMessage("");
        form.LogMessage("");
        QCOMPARE(logLines(form), (QStringList{"Vantixが見つかりません。", "", ""}));
        for (int i = 0; i < 40; ++i) form.LogMessage(QString("line %1").arg(i));
        QCOMPARE(logLines(form).size(), 43);
        QCOMPARE(logLines(form).last(), QString("line 39"));
        QScrollBar* bar = form.memMessage->verticalScrollBar();
        // Without this check the next one could pass as 0 == 0 with a log too short to scroll.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        form.close();
    }

    void windowAndAboutBoxShowTheirTexts() {
        FakeLib lib;
        TMainForm form(lib.api());
        QCOMPARE(form.windowTitle(), QString("Vantixサンプル"));
        QCOMPARE(form.font().family(), QString("IPAPGothic"));
        QCOMPARE(form.font().pixelSize(), 12);
        QCOMPARE(form.PageControl->tabText(0), QString("ロジアナ１"));
        QCOMPARE(form.PageControl->tabText(4), QString("信号発生１"));
        // findChild() searches by objectName, so these strings must match the names set on the
        // objects. It looks for QObject rather than QWidget because the timer and the menu actions
        // are not widgets.
        for (const char* name :
             {"memMessage",    "PageControl",    "TabSheetAna1",  "TabSheetGen4",   "btnAnaRun",
              "btnAnaStop",    "cmbAnaInterval", "Label6",        "sgrSignal",      "scrboxWave",
              "imgWave",       "btnGenRun",      "btnGenStop",    "cmbGenInterval", "cmbGenTimes",
              "cmbGenDataCnt", "edtGenStartAD",  "edtGenEndAD",   "memGenData",     "Label1",
              "Label2",        "lblGenDataCnt",  "lblGenStartAD", "lblGenEndAD",    "timCheckEnd",
              "mnuExit",       "mnuAbout",       "dlgAboutBox"}) {
            QVERIFY2(form.findChild<QObject*>(name), name);
        }
        TdlgAboutBox* about = form.dlgAboutBox;
        QCOMPARE(about->windowTitle(), QString("バージョン情報"));
        QCOMPARE(about->ProductName->text(), QString("Vantixサンプル"));
        QCOMPARE(about->Version->text(), QString("Version 4.50"));
        QCOMPARE(about->ProgramIcon->pixmap().size(), QSize(32, 32));
        QVERIFY(about->OKButton->isDefault());
        // The click is queued before the trigger because the modal dialog blocks there. The zero
        // timer fires once the dialog's own event loop runs; without it the test would hang.
        QTimer::singleShot(0, about->OKButton, &QPushButton::click);
        form.mnuAbout->trigger();  // modal; the OK button closes it
        QVERIFY(!about->isVisible());
        form.close();
    }

    void virtualOptionPointsTheLibraryAtThePlugIn() {
        // No option gives nullopt, a bare --virtual gives model "8", and a model can follow either
        // an equals sign or a space.
        QCOMPARE(parseCommandLine({"vantix-sample"}).virtualType, std::nullopt);
        QCOMPARE(parseCommandLine({"vantix-sample", "--virtual"}).virtualType, std::optional<QString>("8"));
        QCOMPARE(parseCommandLine({"vantix-sample", "--virtual=7"}).virtualType, std::optional<QString>("7"));
        QCOMPARE(parseCommandLine({"vantix-sample", "--virtual", "7"}).virtualType,
                 std::optional<QString>("7"));
        // A file after a bare --virtual is the file to open, not the model.
        const StartOptions withFile = parseCommandLine({"vantix-sample", "--virtual", "run.sr"});
        QCOMPARE(withFile.virtualType, std::optional<QString>("8"));
        QCOMPARE(withFile.openPath, QString("run.sr"));
        QCOMPARE(parseCommandLine({"vantix-sample"}).openPath, QString());
        // The environment belongs to the whole process, so both values are kept here and put back
        // at the end for the tests that share it.
        const QByteArray kit = qgetenv("VANTIX_KIT");
        const QByteArray options = qgetenv("VANTIX_VIRTUAL");
        qputenv("VANTIX_VIRTUAL", "clock=step:50ms,type=2");
        // Choosing model 5 replaces the old type entry and keeps the other options:
        // "clock=step:50ms,type=2" becomes "type=5,clock=step:50ms".
        vantix::session::selectVirtualInstrument("/opt/vantix/libvantix_virtual.so", "5");
        QCOMPARE(qgetenv("VANTIX_KIT"), QByteArray("/opt/vantix/libvantix_virtual.so"));
        QCOMPARE(qgetenv("VANTIX_VIRTUAL"), QByteArray("type=5,clock=step:50ms"));
        qputenv("VANTIX_KIT", kit);
        qputenv("VANTIX_VIRTUAL", options);
    }
};

// Provides main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WindowTest)
#include "test_window.moc"

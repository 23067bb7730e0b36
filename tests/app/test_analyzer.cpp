// SPDX-License-Identifier: MIT
// Analyzer Run, Stop, interval and the poll, against the recording stand-in.
#include <QtTest>

#include "app/CommandSub.h"
#include "app/WaveImage.h"
#include "tests/app/AppTest.h"
#include "tests/app/FakeLib.h"

using namespace vantix::app;
using namespace vantix::app::test;

class AnalyzerTest : public QObject {
    Q_OBJECT

private slots:
    // A module whose Version is not 4 starts at once: no wait and no command 40.
    void runStartsTheCaptureAndTheTimer() {
        Bench b;
        b.form->btnAnaRun->click();
        QCOMPARE(b.log(), QStringList{"ロジアナ１ 測定中です。"});
        QCOMPARE(b.lib.sent(), (std::vector<Sent>{{kAna, 16, {}}}));
        QVERIFY(b.lib.sleeps.empty());
        QVERIFY(b.form->state().SlotRunning[0]);
        QVERIFY(!b.form->btnAnaRun->isEnabled());
        QVERIFY(b.form->btnAnaStop->isEnabled());
        QVERIFY(!b.form->cmbAnaInterval->isEnabled());
        QVERIFY(b.form->timCheckEnd->isActive());
        QCOMPARE(b.form->timCheckEnd->interval(), 200);
    }

    void prefillWaitFollowsTheInterval_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("dataCount");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("5nS rounds up to 1") << "5nS" << 2048 << 1;
        QTest::newRow("500nS") << "500nS" << 262014 << 131;
    }
    void prefillWaitFollowsTheInterval() {
        QFETCH(QString, text);
        QFETCH(int, dataCount);
        QFETCH(int, waitMs);
        Bench b({.anaVersion = 4, .anaDataCount = dataCount});
        b.form->cmbAnaInterval->setEditText(text);
        b.lib.clearCalls();
        b.form->btnAnaRun->click();
        QCOMPARE(b.lib.sleeps, std::vector<int>{waitMs});
        QCOMPARE(b.lib.sent(), (std::vector<Sent>{{kAna, 16, {}}, {kAna, 40, {}}}));
        QVERIFY(b.form->timCheckEnd->isActive());
    }

    void unreadableOrTooLongIntervalIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString unreadable = "」を読み取れません。数値と単位（例: 100nS）で指定してください。";
        QTest::newRow("no number") << "abc"
                                   << "ロジアナ１ 測定間隔「abc" + unreadable;
        QTest::newRow("empty") << ""
                               << "ロジアナ１ 測定間隔「" + unreadable;
        QTest::newRow("fraction") << "1.5nS"
                                  << "ロジアナ１ 測定間隔「1.5nS" + unreadable;
        QTest::newRow("huge") << "99999999999999999999S"
                              << "ロジアナ１ 測定間隔「99999999999999999999S" + unreadable;
        // A readable interval that is not one of the list would sample at another rate than it shows.
        const QString unlisted = "」は選べません。一覧の値から選んでください。";
        for (const char* text : {"150uS", "3mS", "2μS", "1S", "5ns"})
            QTest::newRow(text) << text << "ロジアナ１ 測定間隔「" + QString(text) + unlisted;
    }
    // Refused: one clear line, nothing sent, the slot idle, the timer off, the controls as they were.
    void unreadableOrTooLongIntervalIsRefused() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        Bench b({.anaVersion = 4});
        b.form->cmbAnaInterval->setEditText(text);
        b.lib.clearCalls();
        b.form->btnAnaRun->click();
        QCOMPARE(b.log(), QStringList{message});
        QVERIFY(b.lib.calls.empty());
        QVERIFY(!b.form->state().SlotRunning[0]);
        QVERIFY(!b.form->timCheckEnd->isActive());
        QVERIFY(b.form->btnAnaRun->isEnabled());
        QVERIFY(!b.form->btnAnaStop->isEnabled());
        QVERIFY(b.form->cmbAnaInterval->isEnabled());
    }

    // Only a choice of the list reaches the module; typed text, keystroke by keystroke, sends nothing.
    void intervalChoiceSendsItsCode() {
        Bench b;
        b.form->cmbAnaInterval->setCurrentIndex(6);
        for (const char* typed : {"1", "15", "150", "150u", "150uS", "7nS"})
            b.form->cmbAnaInterval->setEditText(typed);
        b.form->cmbAnaInterval->setEditText("25nS");
        QCOMPARE(b.lib.sent(), (std::vector<Sent>{{kAna, 33, {97, 0}}, {kAna, 33, {112, 0}}}));
    }

    void pollSeesTheEndReadsDrawsAndStopsTheTimer() {
        Bench b;
        b.lib.readout = [](int32_t slot, uint8_t* samples) {
            std::memset(samples + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES, 0xFF, 1024);
        };
        b.anaStatus = 0x1;
        b.form->btnAnaRun->click();
        b.form->timCheckEndTimer();
        QCOMPARE(b.log().size(), 1);
        QVERIFY(b.lib.callsOf("ReadLogiData").empty());

        b.anaStatus = 0x54;  // capture over; alignment bits travel to the readout
        b.form->timCheckEndTimer();
        QCOMPARE(b.log(), (QStringList{"ロジアナ１ 測定中です。", "ロジアナ１ トリガを検出しました。",
                                       "ロジアナ１ データ転送中です。", "ロジアナ１ 測定が終わりました。"}));
        const auto reads = b.lib.callsOf("ReadLogiData");
        QCOMPARE(reads.size(), size_t{1});
        QCOMPARE(reads[0].slot, 0);
        QCOMPARE(reads[0].statusWord, 0x54u);
        QCOMPARE(b.form->imgWave->picture.pixel(500, 23), qRgb(0, 0, 0));
        QVERIFY(b.form->btnAnaRun->isEnabled());
        QVERIFY(!b.form->btnAnaStop->isEnabled());
        QVERIFY(b.form->cmbAnaInterval->isEnabled());
        QVERIFY(!b.form->timCheckEnd->isActive());
    }

    // Stop during a capture, or after it ended but before a poll saw it: the abort path.
    void stopTakesTheAbortPath() {
        for (uint32_t statusAtStop : {0x1u, 0x0u}) {
            Bench b;
            b.anaStatus = statusAtStop;
            b.form->btnAnaRun->click();
            b.form->btnAnaStop->click();
            QCOMPARE(b.lib.sent().back(), (Sent{kAna, 17, {}}));
            QVERIFY(!b.form->btnAnaStop->isEnabled());
            QVERIFY(!b.form->btnAnaRun->isEnabled());
            b.anaStatus = 0x3;  // stop still in progress
            b.form->timCheckEndTimer();
            QCOMPARE(b.log().size(), 1);
            b.anaStatus = statusAtStop;
            b.form->timCheckEndTimer();
            QCOMPARE(b.log(), (QStringList{"ロジアナ１ 測定中です。", "ロジアナ１ データ転送中です。",
                                           "ロジアナ１ 測定を中断しました。"}));
            QCOMPARE(b.lib.callsOf("ReadLogiData").size(), size_t{1});
            QVERIFY(b.form->btnAnaRun->isEnabled());
            QVERIFY(b.form->cmbAnaInterval->isEnabled());
            QVERIFY(!b.form->timCheckEnd->isActive());
        }
    }

    void statusReadSizeDependsOnModelAndModule_data() {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("bytes");
        QTest::newRow("type 6, module 8") << 6 << 4;
        QTest::newRow("type 9, module 8") << 9 << 4;
        QTest::newRow("type 5, module 8") << 5 << 8;
    }
    void statusReadSizeDependsOnModelAndModule() {
        QFETCH(int, deviceType);
        QFETCH(int, bytes);
        Bench b({.deviceType = deviceType});
        b.genStatus = 0x4;
        b.anaStatus = 0x1;
        b.form->btnAnaRun->click();
        b.form->PageControl->setCurrentIndex(4);
        b.form->btnGenRun->click();
        b.lib.clearCalls();
        b.form->timCheckEndTimer();
        const auto reads = b.lib.callsOf("ReceiveData");
        QCOMPARE(reads.size(), size_t{2});
        QCOMPARE(reads[0].module, kAna);
        QCOMPARE(reads[0].code, 48);
        QCOMPARE(reads[0].bytes, bytes);
        QCOMPARE(reads[1].module, kGen);
        QCOMPARE(reads[1].bytes, 8);  // module 1 is below 8
    }

    // A failed status read is not an ended capture: nothing is read out, drawn or offered to save.
    void failedStatusReadEndsTheRunWithoutACapture() {
        Bench b;
        b.anaStatus = 0x1;
        b.form->btnAnaRun->click();
        b.lib.statusResult = VANTIX_ERR_READ;
        b.form->timCheckEndTimer();
        QCOMPARE(b.log(), (QStringList{"ロジアナ１ 測定中です。",
                                       "ロジアナ１ 状態の読み取りに失敗しました（結果 25）。"}));
        QVERIFY(b.lib.callsOf("ReadLogiData").empty());
        QVERIFY(!b.form->mnuSave->isEnabled());
        QVERIFY(b.form->btnAnaRun->isEnabled());
        QVERIFY(!b.form->btnAnaStop->isEnabled());
        QVERIFY(b.form->cmbAnaInterval->isEnabled());
        QVERIFY(!b.form->timCheckEnd->isActive());
    }

    // A module that did not take the start (or the end of its prefill) is not polled: its memory
    // would read as a capture.
    void failedStartEndsTheRunWithoutPolling() {
        for (const int code : {16, 40}) {
            Bench b({.anaVersion = 4});
            b.anaStatus = 0x1;
            b.lib.failCode = code;
            b.lib.failCodeResult = VANTIX_ERR_WRITE;
            b.form->btnAnaRun->click();
            QCOMPARE(b.log(), (QStringList{"ロジアナ１ 測定中です。",
                                           "ロジアナ１ 測定の開始に失敗しました（結果 24）。"}));
            QVERIFY(!b.form->timCheckEnd->isActive());
            QVERIFY(b.form->btnAnaRun->isEnabled());
            QVERIFY(!b.form->btnAnaStop->isEnabled());
            QVERIFY(b.lib.callsOf("ReadLogiData").empty());
        }
    }

    // A failed readout keeps the last good capture, its picture and its interval; with none before,
    // nothing becomes saveable.
    void failedReadoutKeepsTheLastGoodCapture() {
        std::memset(captureBuffer()[0], 0, sizeof captureBuffer()[0]);
        Bench b;
        b.lib.readout = [](int32_t slot, uint8_t* samples) {
            std::memset(samples + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES, 0xFF, 1024);
        };
        b.lib.readoutResult = VANTIX_ERR_READ;
        b.form->btnAnaRun->click();
        b.form->timCheckEndTimer();
        QCOMPARE(b.log().last(), QString("ロジアナ１ 測定データの転送に失敗しました（結果 25）。"));
        QVERIFY(!b.log().contains("ロジアナ１ 測定が終わりました。"));
        QVERIFY(!b.form->state().hasCapture(0));
        QVERIFY(!b.form->mnuSave->isEnabled());
        QCOMPARE(captureBuffer()[0][0][0], uint8_t{0});
        QVERIFY(b.form->btnAnaRun->isEnabled());
        QVERIFY(!b.form->timCheckEnd->isActive());

        b.lib.readoutResult = VANTIX_OK;
        b.form->btnAnaRun->click();  // 5nS
        b.form->timCheckEndTimer();
        QVERIFY(b.form->state().hasCapture(0));
        b.lib.readout = [](int32_t slot, uint8_t* samples) {
            std::memset(samples + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES, 0, 1024);
        };
        b.lib.readoutResult = VANTIX_ERR_READ;
        setComboText(b.form->cmbAnaInterval, "500nS");
        b.form->btnAnaRun->click();
        b.form->timCheckEndTimer();
        QVERIFY(b.form->state().hasCapture(0));
        QVERIFY(b.form->mnuSave->isEnabled());
        QCOMPARE(b.form->state().CaptureInterval[0], 128);  // 5nS, not the failed run's 500nS
        QCOMPARE(captureBuffer()[0][0][0], uint8_t{0xFF});
        QCOMPARE(b.form->imgWave->picture.pixel(500, 23), qRgb(0, 0, 0));
    }

    // A failed 33 leaves the module at an interval nobody knows: Run sends it again, and when that
    // fails too the run ends as the other failures do, keeping the last good capture and its
    // interval. Nothing is started, and nothing is labelled 500nS until the module has taken it.
    void failedIntervalIsSentAgainAtRunAndEndsTheRunIfItFailsAgain() {
        Bench b;
        b.lib.readout = [](int32_t slot, uint8_t* samples) {
            std::memset(samples + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES, 0xFF, 1024);
        };
        b.form->btnAnaRun->click();
        b.form->timCheckEndTimer();
        QVERIFY(b.form->state().hasCapture(0));
        b.lib.readout = [](int32_t slot, uint8_t* samples) {
            std::memset(samples + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES, 0, 1024);
        };
        b.lib.failCode = 33;
        b.lib.failCodeResult = VANTIX_ERR_WRITE;
        setComboText(b.form->cmbAnaInterval, "500nS");
        b.lib.clearCalls();
        const qsizetype before = b.log().size();
        b.form->btnAnaRun->click();
        QCOMPARE(b.log().mid(before),
                 (QStringList{"ロジアナ１ 測定中です。",
                              "ロジアナ１ 測定間隔「500nS」の設定に失敗しました（結果 24）。"}));
        QCOMPARE(b.lib.sent(), (std::vector<Sent>{{kAna, 33, {97, 0}}}));
        QVERIFY(!b.form->state().SlotRunning[0]);
        QVERIFY(b.form->btnAnaRun->isEnabled());
        QVERIFY(!b.form->btnAnaStop->isEnabled());
        QVERIFY(b.form->cmbAnaInterval->isEnabled());
        QVERIFY(!b.form->timCheckEnd->isActive());
        QVERIFY(b.form->mnuSave->isEnabled());
        QCOMPARE(b.form->state().CaptureInterval[0], 128);
        QCOMPARE(captureBuffer()[0][0][0], uint8_t{0xFF});

        b.lib.failCode = -1;
        b.lib.clearCalls();
        b.form->btnAnaRun->click();
        QCOMPARE(b.lib.sent(), (std::vector<Sent>{{kAna, 33, {97, 0}}, {kAna, 16, {}}}));
        b.form->timCheckEndTimer();
        QCOMPARE(b.log().last(), QString("ロジアナ１ 測定が終わりました。"));
        QCOMPARE(b.form->state().CaptureInterval[0], 97);
        QCOMPARE(captureBuffer()[0][0][0], uint8_t{0});
    }

    // A circuit without an analyzer module is an incomplete answer that disables Run; should Run
    // still be asked for, nothing is sent as if module 0 were one.
    void noAnalyzerModuleRefusesRun() {
        Bench b({.analyzer = false});
        QVERIFY(!b.form->btnAnaRun->isEnabled());
        b.form->cmbAnaInterval->setCurrentIndex(2);
        StartCapture(*b.form, 0);
        QCOMPARE(b.log(), QStringList{"ロジアナ１ この回路にはロジアナモジュールがありません。"});
        QVERIFY(b.lib.calls.empty());
        QVERIFY(!b.form->state().SlotRunning[0]);
        QVERIFY(!b.form->timCheckEnd->isActive());
    }

    void timerStaysOnWhileTheGeneratorRuns() {
        Bench b;
        b.genStatus = 0x4;
        b.form->PageControl->setCurrentIndex(4);
        b.form->btnGenRun->click();
        b.form->PageControl->setCurrentIndex(0);
        b.form->btnAnaRun->click();
        b.form->timCheckEndTimer();
        QVERIFY(!b.form->state().SlotRunning[0]);
        QVERIFY(b.form->timCheckEnd->isActive());
        b.genStatus = 0;
        b.form->timCheckEndTimer();
        QVERIFY(!b.form->timCheckEnd->isActive());
        QCOMPARE(b.log().last(), QString("信号発生１ 信号発生が終わりました。"));
    }
};

QTEST_MAIN(AnalyzerTest)
#include "test_analyzer.moc"

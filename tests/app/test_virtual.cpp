// SPDX-License-Identifier: MIT
// End to end: the window drives the real library, which drives the virtual instrument.
#include <QAction>
#include <QtTest>

#include "app/CommandSub.h"
#include "tests/app/AppTest.h"
#include "tests/app/VirtualProbe.h"

using namespace vantix::app;
using namespace vantix::app::test;

namespace {

// Every status read moves the device clock on by 50 ms: no test waits for wall-clock time.
std::unique_ptr<TMainForm> start(int deviceType, const char* extra = "") {
    const QByteArray options = "clock=step:50ms,type=" + QByteArray::number(deviceType) + extra;
    if (!probe::configure(options.constData())) return nullptr;
    return std::make_unique<TMainForm>(libraryApi());
}

// Poll until done says so; false if it has not after a generous number of ticks.
template <typename Done>
bool pollUntil(TMainForm& form, Done done) {
    for (int tick = 0; tick < 2000; ++tick) {
        if (done()) return true;
        form.timCheckEndTimer();
    }
    return done();
}

const uint8_t* channel(int slot, int c) {
    return captureBuffer()[slot][c];
}

// A test signal that advances in time: SPI at 1 MHz, its clock on CH1 changing every 500 ns.
constexpr const char* kTimedSignal = ",spi=1:2:3:1000000:A5";

// Samples between two changes of CH1 at the fewest: 500 ns over the interval slot 0 sampled at.
int shortestHalfClock(TMainForm& form) {
    const uint8_t* clock = channel(0, 0);
    const int samples = form.state().dataCountOf(0);
    int shortest = samples;
    int lastChange = -1;
    for (int i = 1; i < samples; ++i) {
        if ((clock[i] != 0) == (clock[i - 1] != 0)) continue;
        if (lastChange >= 0) shortest = std::min(shortest, i - lastChange);
        lastChange = i;
    }
    return shortest;
}

// Fail the device's next transfer.
void failNextTransfer() {
    probe::device()->faults().failTransfer = probe::device()->transferCount() + 1;
}

void runGenerator(TMainForm& form, bool continuous) {
    form.PageControl->setCurrentIndex(4);
    setComboText(form.cmbGenTimes, continuous ? "連続" : "1回");
    form.btnGenRun->click();
    form.PageControl->setCurrentIndex(0);
}

}  // namespace

class VirtualTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("VANTIX_KIT", probe::path()); }

    void captureOnEveryModel_data() {
        QTest::addColumn<int>("deviceType");
        for (int type : {1, 2, 4, 5, 6, 7, 8, 9}) QTest::newRow(qPrintable(QString::number(type))) << type;
    }
    // Start-up and one capture of the built-in test signal: channel c toggles every 2^c samples.
    void captureOnEveryModel() {
        QFETCH(int, deviceType);
        auto form = start(deviceType);
        QVERIFY(form);
        QCOMPARE(logLines(*form), QStringList{"ハードウェアは正常です。"});
        form->btnAnaRun->click();
        QVERIFY(pollUntil(*form, [&] { return form->btnAnaRun->isEnabled(); }));
        QCOMPARE(logLines(*form).mid(1),
                 (QStringList{"ロジアナ１ 測定中です。", "ロジアナ１ トリガを検出しました。",
                              "ロジアナ１ データ転送中です。", "ロジアナ１ 測定が終わりました。"}));
        QVERIFY(!form->timCheckEnd->isActive());
        const uint8_t* ch1 = channel(0, 0);
        const uint8_t* ch2 = channel(0, 1);
        const int samples = form->state().dataCountOf(0);
        QVERIFY(samples >= 511);
        for (int i = 2; i < samples; ++i) {
            QVERIFY2((ch1[i] != 0) != (ch1[i - 1] != 0), qPrintable(QString("CH1 sample %1").arg(i)));
            QVERIFY2((ch2[i] != 0) != (ch2[i - 2] != 0), qPrintable(QString("CH2 sample %1").arg(i)));
        }
        form->close();
    }

    void modelWithoutCircuitReportsTheEmptyMode() {
        auto form = start(3);
        QVERIFY(form);
        QCOMPARE(logLines(*form), QStringList{"このモード「」に対応する回路は存在しません。"});
        QCOMPARE(enabledCount(runControls(*form)), 0);
        form->close();
    }

    // The start-up pattern on an 8-channel, 256-word generator (model 8's default circuit).
    void startUpPatternReachesThePatternMemory() {
        auto form = start(8);
        QVERIFY(form);
        const int32_t module = form->state().moduleOf(4);
        QCOMPARE(form->state().dataCountOf(4), 256);
        runGenerator(*form, false);
        std::vector<uint32_t> expected(256, 0);
        const uint32_t head[] = {2, 1, 2, 1, 4};
        std::copy(std::begin(head), std::end(head), expected.begin());
        const auto memory = probe::device()->patternMemory(module);
        QVERIFY(memory.size() >= 256);
        QCOMPARE(std::vector<uint32_t>(memory.begin(), memory.begin() + 256), expected);
        QVERIFY(pollUntil(*form, [&] { return form->btnGenRun->isEnabled(); }));
        QCOMPARE(logLines(*form).last(), QString("信号発生１ 信号発生が終わりました。"));
        form->close();
    }

    // Generated continuously on the loopback circuit and captured: CH1 0101, CH2 1010, CH3 00001,
    // each bit as long as the generator's interval (10 ns = two 5 ns samples).
    void loopbackCaptureShowsThePattern() {
        auto form = start(7);
        QVERIFY(form);
        const int32_t generator = form->state().moduleOf(4);
        form->PageControl->setCurrentIndex(4);
        form->cmbGenInterval->setCurrentIndex(0);
        runGenerator(*form, true);
        form->cmbAnaInterval->setCurrentIndex(0);
        form->btnAnaRun->click();
        QVERIFY(pollUntil(*form, [&] { return form->btnAnaRun->isEnabled(); }));
        QVERIFY(form->timCheckEnd->isActive());  // the generator still runs

        const std::vector<uint32_t> played = probe::device()->playedSamples(generator);
        QVERIFY(played.size() >= 5);
        const int samples = form->state().dataCountOf(0);
        const int perBit = 2;
        const int period = static_cast<int>(played.size()) * perBit;
        auto capturedWord = [&](int i) {
            return uint32_t{channel(0, 0)[i] != 0} | uint32_t{channel(0, 1)[i] != 0} << 1 |
                   uint32_t{channel(0, 2)[i] != 0} << 2;
        };
        int phase = -1;
        for (int p = 0; p < period && phase < 0; ++p) {
            bool all = true;
            for (int i = 0; i < samples && all; ++i)
                all = capturedWord(i) == (played[((i + p) / perBit) % played.size()] & 7);
            if (all) phase = p;
        }
        QVERIFY2(phase >= 0, "the capture is not the played pattern at any phase");
        // Where the window holds the pattern: CH2, CH1, CH2, CH1, CH3, two samples each.
        int first = 0;
        while (first < samples && capturedWord(first) == 0) ++first;
        QVERIFY(first + 10 <= samples);
        const uint32_t expected[10] = {2, 2, 1, 1, 2, 2, 1, 1, 4, 4};
        for (int i = 0; i < 10; ++i) QCOMPARE(capturedWord(first + i), expected[i]);
        QCOMPARE(played[0] & 7, 2u);
        QCOMPARE(played[4] & 7, 4u);

        form->PageControl->setCurrentIndex(4);
        form->btnGenStop->click();
        QVERIFY(pollUntil(*form, [&] { return form->btnGenRun->isEnabled(); }));
        QCOMPARE(logLines(*form).last(), QString("信号発生１ 信号発生を中断しました。"));
        QVERIFY(!form->timCheckEnd->isActive());
        form->close();
    }

    void closingStopsAContinuousGeneration() {
        auto form = start(8);
        QVERIFY(form);
        const int32_t module = form->state().moduleOf(4);
        runGenerator(*form, true);
        QVERIFY(probe::device()->statusWord(module) & 0x4);
        form->close();
        QVERIFY(!(probe::device()->statusWord(module) & 0x4));
    }

    void stopDuringACapture() {
        auto form = start(8);
        QVERIFY(form);
        form->btnAnaRun->click();
        form->btnAnaStop->click();
        QVERIFY(pollUntil(*form, [&] { return form->btnAnaRun->isEnabled(); }));
        QCOMPARE(logLines(*form).mid(1),
                 (QStringList{"ロジアナ１ 測定中です。", "ロジアナ１ データ転送中です。",
                              "ロジアナ１ 測定を中断しました。"}));
        QVERIFY(!form->timCheckEnd->isActive());
        form->close();
    }

    // The interval's 33 fails when it is chosen, and again when Run sends it once more: the run
    // ends with a line naming it and the capture at 5 ns stays, labelled 5 ns. The next Run sends
    // it again and the capture is sampled (and labelled) at 100 ns: the test signal shows which.
    void captureIsNeverLabelledWithAnIntervalTheModuleDidNotTake() {
        auto form = start(8, kTimedSignal);
        QVERIFY(form);
        auto capture = [&] {
            form->btnAnaRun->click();
            return pollUntil(*form, [&] { return form->btnAnaRun->isEnabled(); });
        };
        QVERIFY(capture());
        QCOMPARE(shortestHalfClock(*form), 100);
        failNextTransfer();
        setComboText(form->cmbAnaInterval, "100nS");
        QCOMPARE(probe::device()->faults().failTransfer, probe::device()->transferCount());
        failNextTransfer();
        QVERIFY(capture());
        QCOMPARE(logLines(*form).mid(logLines(*form).size() - 2),
                 (QStringList{"ロジアナ１ 測定中です。",
                              "ロジアナ１ 測定間隔「100nS」の設定に失敗しました（結果 24）。"}));
        QVERIFY(!form->timCheckEnd->isActive());
        QCOMPARE(form->state().CaptureInterval[0], 128);
        QCOMPARE(shortestHalfClock(*form), 100);

        QVERIFY(capture());
        QCOMPARE(logLines(*form).last(), QString("ロジアナ１ 測定が終わりました。"));
        QCOMPARE(form->state().CaptureInterval[0], 114);
        QCOMPARE(shortestHalfClock(*form), 5);
        form->close();
    }

    // 連続 chosen while its 163 fails: Run sends it again, and the pattern repeats until stopped
    // instead of playing once and ending "normally".
    void continuousIsSentAgainWhenItsCommandFailed() {
        auto form = start(8);
        QVERIFY(form);
        const int32_t module = form->state().moduleOf(4);
        form->PageControl->setCurrentIndex(4);
        failNextTransfer();
        setComboText(form->cmbGenTimes, "連続");
        QCOMPARE(probe::device()->faults().failTransfer, probe::device()->transferCount());
        form->btnGenRun->click();
        for (int tick = 0; tick < 20; ++tick) form->timCheckEndTimer();
        QCOMPARE(logLines(*form).last(), QString("信号発生１ 信号発生中です。"));
        QVERIFY(probe::device()->statusWord(module) & 0x4);
        form->btnGenStop->click();
        QVERIFY(pollUntil(*form, [&] { return form->btnGenRun->isEnabled(); }));
        QCOMPARE(logLines(*form).last(), QString("信号発生１ 信号発生を中断しました。"));
        form->close();
    }

    // A short reply to a property read makes the generator look absent: the start-up says the
    // answer was incomplete, not that the hardware is sound, and nothing can be run.
    void shortPropertyReplyIsAnIncompleteAnswer() {
        auto form = start(8, ",short=15");
        QVERIFY(form);
        QCOMPARE(logLines(*form),
                 QStringList{
                     "計測器のモジュール問い合わせへの応答が不完全でした（プロパティの読み取りに失敗）。"});
        QCOMPARE(enabledCount(runControls(*form)), 0);
        form->close();
    }

    // The device leaves the bus mid-capture: the failed status read ends the run with a line that
    // says so, never as a finished capture, and the program carries on with its controls ready.
    void devicePulledDuringACapture() {
        auto form = start(8);
        QVERIFY(form);
        form->btnAnaRun->click();
        probe::device()->faults().unplugAt = probe::device()->transferCount() + 1;
        form->timCheckEndTimer();
        QVERIFY(!probe::device()->present());
        QCOMPARE(logLines(*form).last(), QString("ロジアナ１ 状態の読み取りに失敗しました（結果 24）。"));
        QVERIFY(!logLines(*form).contains("ロジアナ１ 測定が終わりました。"));
        QVERIFY(!form->mnuSave->isEnabled());
        QVERIFY(form->btnAnaRun->isEnabled());
        QVERIFY(!form->btnAnaStop->isEnabled());
        QVERIFY(!form->timCheckEnd->isActive());
        form->close();
    }
};

QTEST_MAIN(VirtualTest)
#include "test_virtual.moc"

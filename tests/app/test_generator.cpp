// SPDX-License-Identifier: MIT
// The pattern text, generator Run, Stop, status and settings, against the recording stand-in.
#include <QtTest>
#include <cstring>

#include "app/CommandSub.h"
#include "tests/app/AppTest.h"

using namespace vantix::app;
using namespace vantix::app::test;

namespace {

// Drives the generator tab through a Bench and compares the library calls it records, the log
// lines and the enabled controls with what a run should produce. A test clicks Run on page 4, then
// sets genStatus and calls timCheckEndTimer() by hand, so the end of a run comes at a chosen
// moment instead of by waiting for the timer. The status has to be set before the check that is to
// see it. Functions ending in _data supply the rows for the test of the same name. The form
// belongs to the Bench, but the pattern bytes are read from captureBuffer(), which is reached
// without it.
void clickGenRun(Bench& b) {
    b.form->PageControl->setCurrentIndex(4);
    b.form->btnGenRun->click();
}

// Builds the commands a successful start sends, in order: 19 without the address pair, 21 with it.
// Tests compare the whole vector, so an extra, missing or moved command fails them. With addresses
// false, start and end are ignored. The upload itself is not in the list, since it is recorded as
// SendGenData and not as a sent command.
std::vector<Sent> startSequence(bool addresses, uint32_t start = 0, uint32_t end = 1023) {
    std::vector<Sent> s{{kGen, 164, {}}};
    for (int i = 0; i < 16; ++i) s.push_back({kGen, 165, {}});
    if (addresses) {
        s.push_back({kGen, 167, {start, 0}});
        s.push_back({kGen, 168, {end, 0}});
    }
    s.push_back({kGen, 164, {}});
    // 144 is the start command and has to come last, after the commands that prepare the module.
    s.push_back({kGen, 144, {}});
    return s;
}

}  // namespace

class GeneratorTest : public QObject {
    Q_OBJECT

private slots:
    // A bad pattern logs its message, then which line and why, and changes nothing: no command,
    // no flag, Run still enabled.
    void patternErrorsSendNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("message");
        // The first line is valid and the second is not, so the row also shows that the message
        // counts lines from 1 and that a good line before a bad one does not get the pattern
        // through.
        QTest::newRow("CH") << "CH1=1\nCH0=1"
                            << QStringList{
                                   "信号発生データのCHの値が異常です。",
                                   "信号発生１ 2行目「CH0=1」: チャンネル番号（CH1～CH32）がありません。"};
        QTest::newRow("CH33") << "CH33=1"
                              << QStringList{
                                     "信号発生データのCHの値が異常です。",
                                     "信号発生１ 1行目「CH33=1」: チャンネル番号（CH1～CH32）がありません。"};
        // Bits are counted from 1 after the equals sign: in 01x1 the x is the third.
        QTest::newRow("value")
            << "CH1=01x1"
            << QStringList{"信号発生データの値が異常です。",
                           "信号発生１ 1行目「CH1=01x1」: 3ビット目の「x」は0でも1でもありません。"};
        // 300000 bits exceed the limit of 262144 named in the message. The message quotes just the
        // beginning of the line, so a huge pattern does not flood the log.
        QTest::newRow("too long")
            << "CH1=" + QString(300000, '0')
            << QStringList{"信号発生データの値が異常です。",
                           "信号発生１ 1行目「CH1=0000000000000000...」: 262144ビットより長いです。"};
    }
    void patternErrorsSendNothing() {
        QFETCH(QString, text);
        QFETCH(QStringList, message);
        Bench b;
        b.form->memGenData->setPlainText(text);
        clickGenRun(b);
        QCOMPARE(b.log(), message);
        // Looks at all recorded calls, not just commands, so the pattern has to be checked before
        // anything is uploaded.
        QVERIFY(b.lib.calls.empty());
        QVERIFY(!b.form->state().SlotRunning[4]);
        // Eight enabled run controls is the idle state of the default Bench; later tests use the
        // same count to show that a run has given its controls back.
        QCOMPARE(enabledCount(runControls(*b.form)), 8);
        QVERIFY(!b.form->btnGenStop->isEnabled());
        QVERIFY(!b.form->timCheckEnd->isActive());
    }

    void runUploadsAndStarts_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("startText");
        QTest::addColumn<QString>("endText");
        QTest::addColumn<bool>("addresses");
        QTest::addColumn<uint>("start");
        QTest::addColumn<uint>("end");
        // Version 3 sends no address commands, so the start and end columns are mere placeholders
        // here, although the edit fields do hold text.
        QTest::newRow("plain generator") << 3 << "0"
                                         << "1023" << false << 0u << 0u;
        QTest::newRow("address range") << 4 << "16"
                                       << "1023" << true << 16u << 1023u;
        // Text that is not a number does not refuse the run: the start falls back to 0 and the end
        // to 255.
        QTest::newRow("unreadable addresses") << 4 << "x"
                                              << "end" << true << 0u << 255u;
    }
    void runUploadsAndStarts() {
        QFETCH(int, version);
        QFETCH(QString, startText);
        QFETCH(QString, endText);
        QFETCH(bool, addresses);
        QFETCH(uint, start);
        QFETCH(uint, end);
        // Both fields get the row's number, so this test does not tell which of them decides about
        // the address commands.
        Bench b({.genVersion = version, .genRevision = version});
        b.form->edtGenStartAD->setText(startText);
        b.form->edtGenEndAD->setText(endText);
        clickGenRun(b);
        QCOMPARE(b.log(), (QStringList{"信号発生１ データ転送中です。", "信号発生１ 信号発生中です。"}));
        // The pattern must be uploaded before the first command goes out.
        QCOMPARE(b.lib.calls.front().fn, std::string("SendGenData"));
        QCOMPARE(b.lib.calls.front().slot, 4);
        // No setting has failed before this run, so the start sequence must appear without any
        // resent setting in front of it.
        QCOMPARE(b.lib.sent(), startSequence(addresses, start, end));
        const auto& slot = captureBuffer()[4];
        // The buffer is indexed by channel minus one, then by word, with 255 for a 1 bit. CH3 is
        // therefore slot[2], and its 255 at index 4 is the fifth bit of the pattern. The test
        // enters no pattern of its own; the text already in the box is played.
        const uint8_t ch3[6] = {0, 0, 0, 0, 255, 0};
        QCOMPARE(std::memcmp(slot[2], ch3, 6), 0);
        QCOMPARE(slot[0][1], uint8_t{255});
        QVERIFY(b.form->state().SlotRunning[4]);
        // The settings and address fields stay locked during a run, so the window cannot show
        // values other than those the run was started with.
        QCOMPARE(enabledCount({b.form->btnGenRun, b.form->cmbGenInterval, b.form->cmbGenTimes,
                               b.form->cmbGenDataCnt, b.form->edtGenStartAD, b.form->edtGenEndAD}),
                 0);
        QVERIFY(b.form->btnGenStop->isEnabled());
        QVERIFY(b.form->timCheckEnd->isActive());
    }

    void stopWaitsForBit3ThenReenablesRun() {
        Bench b;
        b.genStatus = 0x4;
        clickGenRun(b);
        b.form->btnGenStop->click();
        // Stop sends 145 at once and disables its own button, but the run is not over yet: Run
        // stays disabled until a status check sees bit 3 clear.
        QCOMPARE(b.lib.sent().back(), (Sent{kGen, 145, {}}));
        QVERIFY(!b.form->btnGenStop->isEnabled());
        // 0x8 has bit 3 set and bit 2 clear. In a run that was not stopped, the clear bit 2 would
        // mean a normal end; while stopping, the set bit 3 must keep the form waiting.
        b.genStatus = 0x8;
        b.form->timCheckEndTimer();
        QVERIFY(!b.form->btnGenRun->isEnabled());
        QVERIFY(b.form->timCheckEnd->isActive());
        b.genStatus = 0x4;  // bit 2 no longer matters once stopping
        b.form->timCheckEndTimer();
        QVERIFY(b.form->btnGenRun->isEnabled());
        QCOMPARE(enabledCount(runControls(*b.form)), 8);
        // The run has to be logged as interrupted, not as finished, even though both endings
        // restore the same controls.
        QCOMPARE(b.log().last(), QString("信号発生１ 信号発生を中断しました。"));
        QVERIFY(!b.form->timCheckEnd->isActive());
    }

    void generationEndsWhenBit2Clears() {
        Bench b;
        b.genStatus = 0x4;
        clickGenRun(b);
        // With bit 2 still set the check changes nothing: the log keeps its two lines, transfer
        // and playing, so repeated checks do not fill it.
        b.form->timCheckEndTimer();
        QCOMPARE(b.log().size(), 2);
        b.genStatus = 0;
        b.form->timCheckEndTimer();
        QCOMPARE(b.log().last(), QString("信号発生１ 信号発生が終わりました。"));
        QCOMPARE(enabledCount(runControls(*b.form)), 8);
        QVERIFY(!b.form->btnGenStop->isEnabled());
        QVERIFY(!b.form->timCheckEnd->isActive());
    }

    // A code of -1 marks text that must send no command; the value column is then ignored.
    void settingsSendTheirCodes_data() {
        QTest::addColumn<int>("dataCount");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<uint>("value");
        QTest::newRow("10nS") << 256 << "interval"
                              << "10nS" << 161 << 128u;
        QTest::newRow("500nS") << 256 << "interval"
                               << "500nS" << 161 << 96u;
        QTest::newRow("typed interval") << 256 << "interval"
                                        << "3nS" << -1 << 0u;
        QTest::newRow("continuous") << 256 << "times"
                                    << "連続" << 163 << 0u;
        QTest::newRow("once") << 256 << "times"
                              << "1回" << 163 << 1u;
        QTest::newRow("other times") << 256 << "times"
                                     << "2回" << -1 << 0u;
        QTest::newRow("64 of 256") << 256 << "count"
                                   << "64" << 160 << 6u;
        QTest::newRow("128 of 256") << 256 << "count"
                                    << "128" << 160 << 7u;
        QTest::newRow("other count") << 256 << "count"
                                     << "100" << -1 << 0u;
        // The same text gives another value at another depth: 64 is sent as 6 with 256 words but
        // as 5 with 1024. The expected value therefore depends on the Bench's genDataCount as well
        // as on the chosen text.
        QTest::newRow("64 of 1024") << 1024 << "count"
                                    << "64" << 160 << 5u;
    }
    void settingsSendTheirCodes() {
        QFETCH(int, dataCount);
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(uint, value);
        Bench b({.genDataCount = dataCount});
        b.form->PageControl->setCurrentIndex(4);
        QComboBox* combo = control == "interval" ? b.form->cmbGenInterval
                           : control == "times"  ? b.form->cmbGenTimes
                                                 : b.form->cmbGenDataCnt;
        combo->setEditText("-");  // so that every row's text is a change
        // Drops whatever opening the tab and entering the dash have sent, so that just the command
        // for the row's text is compared.
        b.lib.clearCalls();
        setComboText(combo, text);
        // Typed text that is none of the items sends nothing.
        const auto expected = code < 0 ? std::vector<Sent>{} : std::vector<Sent>{{kGen, code, {value, 0}}};
        QCOMPARE(b.lib.sent(), expected);
    }

    // CH10..CH32 drive their own channels; a channel beyond the generator's count is accepted
    // without effect, and one log line names it.
    void wholeChannelNumberDrivesItsChannel() {
        for (const int channels : {16, 8}) {
            Bench b({.genChannels = channels});
            // The buffer is not part of the Bench, so bytes from an earlier run could still be
            // there and make the checks below pass or fail by accident.
            std::memset(captureBuffer()[4], 0, sizeof captureBuffer()[4]);
            b.form->memGenData->setPlainText("CH12=0111\nCH3=1");
            clickGenRun(b);
            const auto& slot = captureBuffer()[4];
            // CH12=0111 lands in slot[11] with word 0 clear and words 1 and 3 set. This holds for
            // 8 channels too: the bits are still stored, though the module has no such output.
            QCOMPARE(slot[11][1] == 255 && slot[11][3] == 255 && slot[11][0] == 0, true);
            // If just the first digit of CH12 were read, 0111 would go to CH1 and this word would
            // be 255.
            QCOMPARE(slot[0][1], uint8_t{0});
            QCOMPARE(slot[2][0], uint8_t{255});
            QStringList expected{"信号発生１ データ転送中です。", "信号発生１ 信号発生中です。"};
            // The warning comes before the transfer line and does not stop the run, which still
            // uploads once.
            if (channels == 8)
                expected.prepend(
                    "信号発生１ CH12はこの信号発生モジュールの8チャンネルを超えるため出力されません。");
            QCOMPARE(b.log(), expected);
            QCOMPARE(b.lib.callsOf("SendGenData").size(), size_t{1});
        }
    }

    // A setting showing typed text that is none of its items refuses Run: the module would play
    // at another setting than the window shows.
    void unlistedSettingRefusesRun_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("interval") << "interval"
                                  << "3nS"
                                  << "信号発生１ 発生間隔「3nS」は選べません。一覧の値から選んでください。";
        QTest::newRow("times") << "times"
                               << "2回"
                               << "信号発生１ 発生回数「2回」は選べません。一覧の値から選んでください。";
        QTest::newRow("count") << "count"
                               << "100"
                               << "信号発生１ 発生データ数「100」は選べません。一覧の値から選んでください。";
    }
    void unlistedSettingRefusesRun() {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Bench b;
        b.form->PageControl->setCurrentIndex(4);
        QComboBox* combo = control == "interval" ? b.form->cmbGenInterval
                           : control == "times"  ? b.form->cmbGenTimes
                                                 : b.form->cmbGenDataCnt;
        // Sets the text without selecting an item, as typing into the box would.
        combo->setEditText(text);
        b.lib.clearCalls();
        b.form->btnGenRun->click();
        QCOMPARE(b.log(), QStringList{message});
        QVERIFY(b.lib.calls.empty());
        QVERIFY(b.form->btnGenRun->isEnabled());
    }

    // 1024-word generators ignore the data count: the control is disabled and says why.
    void dataCountIsDisabledWhereTheModuleIgnoresIt() {
        for (const int depth : {256, 1024}) {
            Bench b({.genDataCount = depth});
            b.form->PageControl->setCurrentIndex(4);
            QCOMPARE(b.form->cmbGenDataCnt->isEnabled(), depth == 256);
            QCOMPARE(b.form->cmbGenDataCnt->toolTip().contains("1024ワード"), depth == 1024);
            // Status 0 has bit 2 clear, so the first check already ends the run.
            b.genStatus = 0;
            b.form->btnGenRun->click();
            b.form->timCheckEndTimer();  // played to the end: the settings come back
            QCOMPARE(b.log().last(), QString("信号発生１ 信号発生が終わりました。"));
            // Giving the controls back after a run must not enable the data count at 1024 words;
            // the interval below shows that the others did come back.
            QCOMPARE(b.form->cmbGenDataCnt->isEnabled(), depth == 256);
            QVERIFY(b.form->cmbGenInterval->isEnabled());
        }
    }

    // A failed upload or status read ends the run with a line naming the slot and the result.
    void failedUploadOrStatusReadEndsTheRun() {
        for (const bool upload : {true, false}) {
            Bench b;
            // Bit 2 is set, so a check that could read the status would let the run go on; the
            // failed read alone has to end it.
            b.genStatus = 0x4;
            (upload ? b.lib.uploadResult : b.lib.statusResult) = VANTIX_ERR_WRITE;
            clickGenRun(b);
            // A failed upload ends the run within the click, while a failed status read needs a
            // check to show up.
            if (!upload) b.form->timCheckEndTimer();
            QCOMPARE(b.log().last(),
                     upload ? QString("信号発生１ 信号発生データの転送に失敗しました（結果 24）。")
                            : QString("信号発生１ 状態の読み取りに失敗しました（結果 24）。"));
            // After a failed upload the start command must not go out, or the module would play a
            // pattern it did not receive. In the other pass the start has already been sent.
            QCOMPARE(b.lib.indexOf("SendCommand", 144) >= 0, !upload);
            QVERIFY(!b.form->state().SlotRunning[4]);
            QVERIFY(b.form->btnGenRun->isEnabled());
            QVERIFY(!b.form->btnGenStop->isEnabled());
            QCOMPARE(enabledCount(runControls(*b.form)), 8);
            QVERIFY(!b.form->timCheckEnd->isActive());
        }
    }

    // A failed start command ends the run: every command of the start still goes out, in order.
    void failedStartEndsTheRun() {
        Bench b;
        b.genStatus = 0x4;
        // Fails the start command alone, so the upload and the commands before it succeed. The run
        // has to end within the click, as no status check follows.
        b.lib.failCode = 144;
        b.lib.failCodeResult = VANTIX_ERR_WRITE;
        clickGenRun(b);
        QCOMPARE(b.log().last(), QString("信号発生１ 信号発生の開始に失敗しました（結果 24）。"));
        QVERIFY(!b.log().contains("信号発生１ 信号発生中です。"));
        QVERIFY(b.lib.indexOf("SendCommand", 144) >= 0);
        QVERIFY(b.form->btnGenRun->isEnabled());
        QVERIFY(!b.form->btnGenStop->isEnabled());
        QCOMPARE(enabledCount(runControls(*b.form)), 8);
        QVERIFY(!b.form->timCheckEnd->isActive());
    }

    // A circuit without a generator module is an incomplete answer that disables Run; should Run
    // still be asked for, nothing is sent as if module 0 were one.
    void noGeneratorModuleRefusesRun() {
        Bench b({.generator = false});
        QCOMPARE(enabledCount(runControls(*b.form)), 0);
        b.form->PageControl->setCurrentIndex(4);
        // The settings are changed from code, which works on disabled controls too. The calls are
        // not cleared afterwards, so these changes must send nothing either.
        setComboText(b.form->cmbGenTimes, "連続");
        setComboText(b.form->cmbGenDataCnt, "64");
        b.form->cmbGenInterval->setCurrentIndex(0);
        // Called directly because click() does nothing on a disabled button.
        StartGeneration(*b.form, 4);
        QCOMPARE(b.log(), QStringList{"信号発生１ この回路には信号発生モジュールがありません。"});
        QVERIFY(b.lib.calls.empty());
        QVERIFY(!b.form->state().SlotRunning[4]);
        QVERIFY(!b.form->timCheckEnd->isActive());
    }

    // A setting whose command failed when it was chosen is sent again at Run; failing again, it ends
    // the run before the upload with a line naming it: a pattern must not play at a setting the
    // module did not take, nor end "normally" once when it was asked to repeat.
    void failedSettingIsSentAgainAtRunAndEndsTheRunIfItFailsAgain_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<uint>("value");  // what the command sends for the setting
        QTest::newRow("161") << 161 << "信号発生１ 発生間隔「10nS」の設定に失敗しました（結果 24）。" << 128u;
        QTest::newRow("163") << 163 << "信号発生１ 発生回数「連続」の設定に失敗しました（結果 24）。" << 0u;
        QTest::newRow("160") << 160 << "信号発生１ 発生データ数「64」の設定に失敗しました（結果 24）。" << 6u;
    }
    void failedSettingIsSentAgainAtRunAndEndsTheRunIfItFailsAgain() {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(uint, value);
        const Sent resent{kGen, code, {value, 0}};
        Bench b;
        b.form->PageControl->setCurrentIndex(4);
        // Set before the settings are chosen, so the row's command fails at that moment. The other
        // two are accepted and must not be sent again at Run.
        b.lib.failCode = code;
        b.lib.failCodeResult = VANTIX_ERR_WRITE;
        setComboText(b.form->cmbGenInterval, "10nS");
        setComboText(b.form->cmbGenTimes, "連続");
        setComboText(b.form->cmbGenDataCnt, "64");
        b.lib.clearCalls();
        b.form->btnGenRun->click();
        QCOMPARE(b.log(), QStringList{message});
        // One command and nothing after it: the run stops at the failed setting, before the upload
        // and the start sequence.
        QCOMPARE(b.lib.sent(), std::vector<Sent>{resent});
        QVERIFY(b.lib.callsOf("SendGenData").empty());
        QVERIFY(!b.form->state().SlotRunning[4]);
        QVERIFY(b.form->btnGenRun->isEnabled());
        QVERIFY(!b.form->btnGenStop->isEnabled());
        QCOMPARE(enabledCount(runControls(*b.form)), 8);
        QVERIFY(!b.form->timCheckEnd->isActive());

        // No command has the code -1, so from here on they all succeed.
        b.lib.failCode = -1;
        b.lib.clearCalls();
        b.form->btnGenRun->click();
        // The failed setting is still remembered after the refused run, so its command goes out
        // once more, ahead of the normal start sequence.
        std::vector<Sent> expected{resent};
        for (const Sent& s : startSequence(false)) expected.push_back(s);
        QCOMPARE(b.lib.sent(), expected);
        QCOMPARE(b.log().last(), QString("信号発生１ 信号発生中です。"));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, below the class definition.
QTEST_MAIN(GeneratorTest)
#include "test_generator.moc"

// SPDX-License-Identifier: MIT
// パターン作成: sources build on every edit with a preview and a report, refusals keep 書き込む
// disabled, and 書き込む fills the generator tab that Run then plays as any typed pattern.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include "AppTest.h"
#include "PatternDialog.h"
#include "TracePicture.h"

using namespace vantix::app;
using namespace vantix::app::test;

class PatternDialogTest : public QObject {
    Q_OBJECT

private slots:
    void buildsOnEveryEditAndRefusesWithTheReason() {
        PatternDialog dialog({8, 256, false, "信号発生1"}, true);
        QVERIFY(!dialog.btnWrite->isEnabled());
        dialog.edtSources->setPlainText("CH1=clock:3125kHz\nCH2..CH4=counter");
        QVERIFY(dialog.built().has_value());
        QVERIFY(dialog.btnWrite->isEnabled());
        const QStringList report = dialog.memReport->toPlainText().split('\n');
        QCOMPARE(report.first(),
                 QString("interval 10 ns: 256 words (2.56 µs) played, length 256; content 0 of 256 words"));
        QVERIFY(report.contains(
            "CH1 clock 3.125 MHz: 3.125 MHz (+0.000 %), periods of 32 words, worst edge error 0 ns"));
        // One pixel a word and a row a channel, as the viewer's traces.
        const QPixmap preview = dialog.imgPreview->pixmap();
        QCOMPARE(preview.width(), vantix::exporter::kTraceLeft + 256 + vantix::exporter::kTraceRight);
        QCOMPARE(preview.height(), 9 * vantix::exporter::kTraceRowStep);

        dialog.cmbInterval->setCurrentIndex(dialog.cmbInterval->findText("500nS"));
        QVERIFY(!dialog.btnWrite->isEnabled());
        QCOMPARE(dialog.memReport->toPlainText(), QString("CH1 clock 3.125 MHz: a level of 160 ns is shorter "
                                                          "than the 500 ns interval and would be lost"));
        dialog.cmbInterval->setCurrentIndex(0);
        dialog.edtSources->setPlainText("CH1=clock:1MHz\n\nCH9=gray");
        QCOMPARE(dialog.memReport->toPlainText(), QString("CH9 is beyond 信号発生1's 8 channels"));
        dialog.edtSources->setPlainText("CH1=clock\nCH2=uart:9600");
        QCOMPARE(dialog.memReport->toPlainText(),
                 QString("1行目: clock: give a frequency, e.g. clock:1MHz\n2行目: uart: give BAUD:DATA, e.g. "
                         "uart:115200:Hello\\r\\n"));
        QVERIFY(!dialog.btnWrite->isEnabled());
    }

    // "capture" replays the analyzer's last capture: here 100 ns samples of CH2 high every third one.
    void replaysTheLastCapture() {
        PatternDialog dialog({8, 256, false, "信号発生1"}, false);
        dialog.edtSources->setPlainText("CH1..CH2=capture:10:130");
        QCOMPARE(dialog.memReport->toPlainText(), QString("CH1..CH2 replay: there is no capture to replay"));
        vantix::capture::LogicCapture last;
        last.channels = 2;
        last.sampleCount = 200;
        last.sampleRateHz = 10'000'000;
        for (int i = 0; i < 200; ++i) last.data.push_back(i % 3 == 0 ? 2 : 1);
        dialog.lastCapture = last;
        dialog.cmbInterval->setCurrentIndex(dialog.cmbInterval->findText("100nS"));
        QVERIFY(dialog.built().has_value());
        QCOMPARE(dialog.built()->contentWords, 120);
        for (int j = 0; j < 120; ++j) {
            QCOMPARE(dialog.built()->rows[0][j], uint8_t{(10 + j) % 3 != 0});
            QCOMPARE(dialog.built()->rows[1][j], uint8_t{(10 + j) % 3 == 0});
        }
    }

    // The button beside the text box opens the dialog on the tab's generator; 書き込む writes the
    // lines and the interval, and Run uploads them like typed ones.
    void writesTheGeneratorTabAndRunPlaysIt() {
        Bench b;
        b.form->PageControl->setCurrentIndex(4);
        QTimer::singleShot(0, [] {
            auto* dialog = dynamic_cast<PatternDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->edtSources->setPlainText("CH1..CH3=spi:2MHz:A5");
            dialog->btnWrite->click();
        });
        b.form->btnGenPattern->click();
        const QStringList lines = b.form->memGenData->toPlainText().split('\n');
        QCOMPARE(lines.size(), 3);
        // SCLK idles low for two half clocks of 10 words and the setup half, then rises for 10 words.
        QVERIFY(lines[0].startsWith("CH1=" + QString(30, QChar('0')) + QString(10, QChar('1')) + "0"));
        QCOMPARE(lines[2].size(), 4 + 256);
        QCOMPARE(b.form->cmbGenInterval->currentText(), QString("25nS"));
        QCOMPARE(b.form->cmbGenDataCnt->currentText(), QString("256"));
        b.form->btnGenRun->click();
        QCOMPARE(b.log().last(), QString("信号発生１ 信号発生中です。"));
    }
};

QTEST_MAIN(PatternDialogTest)
#include "test_pattern_dialog.moc"

// SPDX-License-Identifier: MIT
// パターン作成: sources build on every edit with a preview and a report, refusals keep 書き込む
// disabled, and 書き込む fills the generator tab that Run then plays as any typed pattern.
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include "app/PatternDialog.h"
#include "export/TracePicture.h"
#include "tests/app/AppTest.h"

using namespace vantix::app;
using namespace vantix::app::test;

namespace {

// The ASCII words left once units, channel names, source names and UART frames are taken out.
QString foreignWords(QString text) {
    static const QRegularExpression allowed(
        QStringLiteral("CH\\d+|\\d+[NEOMS][\\d.]+|"
                       "(?<![A-Za-z])(?:[kM]?Hz|Bd|ns|µs|ms|UART|SPI|I2C|PRBS\\d*)"
                       "(?![A-Za-z])"));
    text.remove(allowed);
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]+"));
    QStringList found;
    for (auto it = letters.globalMatch(text); it.hasNext();) found << it.next().captured();
    return found.join(QLatin1Char(' '));
}

}  // namespace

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
        QCOMPARE(report.first(), QString("発生間隔 10 ns：256 ワード（2.56 µs）を再生、発生データ数 "
                                         "256、内容 0 ワード（256 ワード中）"));
        QVERIFY(report.contains(
            "CH1 クロック 3.125 MHz：3.125 MHz（+0.000 %）、各周期 32 ワード、最大エッジ誤差 0 ns"));
        // One pixel a word and a row a channel, as the viewer's traces.
        const QPixmap preview = dialog.imgPreview->pixmap();
        QCOMPARE(preview.width(), vantix::exporter::kTraceLeft + 256 + vantix::exporter::kTraceRight);
        QCOMPARE(preview.height(), 9 * vantix::exporter::kTraceRowStep);

        dialog.cmbInterval->setCurrentIndex(dialog.cmbInterval->findText("500nS"));
        QVERIFY(!dialog.btnWrite->isEnabled());
        QCOMPARE(dialog.memReport->toPlainText(),
                 QString("CH1 クロック 3.125 MHz：160 ns のレベルが発生間隔 500 ns より短く、失われます。"));
        dialog.cmbInterval->setCurrentIndex(0);
        dialog.edtSources->setPlainText("CH1=clock:1MHz\n\nCH9=gray");
        QCOMPARE(dialog.memReport->toPlainText(), QString("CH9 は信号発生1の 8 チャンネルを超えています。"));
        dialog.edtSources->setPlainText("CH1=clock\nCH2=uart:9600");
        QCOMPARE(
            dialog.memReport->toPlainText(),
            QString(
                "1行目: clock：周波数を指定してください（例: clock:1MHz）。\n2行目: uart：ボーレート:データ "
                "で指定してください（例: uart:115200:Hello\\r\\n）。"));
        QVERIFY(!dialog.btnWrite->isEnabled());
    }

    // Every kind of source reported, and refusals of each sort, in Japanese: the only ASCII words are
    // units, channel names and source names.
    void speaksJapanese() {
        PatternDialog dialog({8, 32768, true, "信号発生1"}, true);
        dialog.edtSources->setPlainText(
            "CH1=clock:1MHz\nCH2=uart:115200:Hello\\r\\n\nCH3..CH4=gray:5MHz\nCH5=prbs7:10MHz\nCH6=pulse:2us:"
            "500ns:20us\nCH7..CH8=random");
        QVERIFY(dialog.built().has_value());
        QCOMPARE(dialog.memReport->toPlainText().split('\n').size(), 1 + 6 + 5);  // five sources with a seam
        QCOMPARE(foreignWords(dialog.memReport->toPlainText()), QString());
        dialog.edtSources->setPlainText("CH1..CH3=spi:1MHz:A55A\nCH4..CH5=i2c:100kHz:50:W:0102\nCH6=const:1");
        QVERIFY(dialog.built().has_value());
        QCOMPARE(foreignWords(dialog.memReport->toPlainText()), QString());
        // Too long at 10 ns and too fast from 25 ns on; two sources on CH1; a channel the generator lacks.
        for (const char* refused : {"CH1=uart:1200:Hello, world\nCH2=clock:30MHz",
                                    "CH1=clock:1MHz\nCH1..CH2=counter", "CH9=gray"}) {
            dialog.edtSources->setPlainText(refused);
            QVERIFY2(!dialog.built(), refused);
            QCOMPARE(foreignWords(dialog.memReport->toPlainText()), QString());
            QVERIFY(dialog.memReport->toPlainText().endsWith("。"));
        }
    }

    // "capture" replays the analyzer's last capture: here 100 ns samples of CH2 high every third one.
    void replaysTheLastCapture() {
        PatternDialog dialog({8, 256, false, "信号発生1"}, false);
        dialog.edtSources->setPlainText("CH1..CH2=capture:10:130");
        QCOMPARE(dialog.memReport->toPlainText(), QString("CH1..CH2 再生：再生する測定データがありません。"));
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

    // An address-range generator's end address counts uploaded words: four samples a word on the
    // stand-in's wide board, so the address range covers the written lines and no more.
    void writesAddressesInUploadedWords() {
        Bench b({.genDataCount = 32768, .genVersion = 4, .genRevision = 4});
        b.form->PageControl->setCurrentIndex(4);
        QTimer::singleShot(0, [] {
            auto* dialog = dynamic_cast<PatternDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->edtSources->setPlainText("CH1=uart:1M:A");
            dialog->btnWrite->click();
        });
        b.form->btnGenPattern->click();
        const QString line = b.form->memGenData->toPlainText().split('\n').first();
        const qsizetype samples = line.size() - 4;
        QVERIFY(samples > 0 && samples % 4 == 0);
        QCOMPARE(b.form->edtGenStartAD->text(), QString("0"));
        QCOMPARE(b.form->edtGenEndAD->text(), QString::number(samples / 4 - 1));
    }
};

QTEST_MAIN(PatternDialogTest)
#include "test_pattern_dialog.moc"

// SPDX-License-Identifier: MIT
// The application with the viewer, end to end on the virtual instrument: the viewer follows the
// analyzer's captures, decodes them, measures them, opens files, and the circuit mode can change.
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/CommandLine.h"
#include "app/CommandSub.h"
#include "app/ViewerLink.h"
#include "app/WaveImage.h"
#include "decode/Decoders.h"
#include "export/CaptureExport.h"
#include "tests/app/AppTest.h"
#include "tests/app/VirtualProbe.h"
#include "viewer/DecoderDialog.h"
#include "viewer/DecodingPanel.h"
#include "viewer/ViewerWindow.h"

using namespace vantix::app;
using namespace vantix::app::test;
using vantix::viewer::DecoderDialog;
using vantix::viewer::DecodingPanel;
using vantix::viewer::ViewerWindow;

namespace {

// Every status read moves the device clock on by 50 ms: no test waits for wall-clock time.
std::unique_ptr<TMainForm> start(const QByteArray& options) {
    if (!probe::configure(("clock=step:50ms," + options).constData())) return nullptr;
    return std::make_unique<TMainForm>(libraryApi());
}

// Run the analyzer to its end, then let the viewer take the capture.
bool capture(TMainForm& form) {
    form.btnAnaRun->click();
    for (int tick = 0; tick < 2000 && !form.btnAnaRun->isEnabled(); ++tick) form.timCheckEndTimer();
    QCoreApplication::sendPostedEvents();
    return form.btnAnaRun->isEnabled();
}

void nameSignal(TMainForm& form, int channel, const QString& name) {
    form.sgrSignal->setItem(channel, 1, new QTableWidgetItem(name));
}

// The texts of one annotation class of the UART decoder, in order.
QStringList uartTexts(DecodingPanel& panel, const char* cls) {
    const int wanted = vantix::decode::findDecoder("uart")->classIndex(cls);
    QStringList out;
    for (const auto& row : panel.decoders().rows()) {
        for (const auto& span : row.spans) {
            if (span.cls == wanted) out << span.texts.front();
        }
    }
    return out;
}

QAction* modeAction(const ViewerLink& link, const QString& name) {
    for (QAction* action : link.modeMenu()->actions()) {
        if (action->text() == name) return action;
    }
    return nullptr;
}

}  // namespace

class ViewerLinkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        qputenv("VANTIX_KIT", probe::path());
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
    }
    void cleanup() { QSettings().clear(); }

    // The UART source sends "Hello" over and over; a UART decoder added in the viewer reads it under
    // the trace, again after the next capture, and is kept for the next start.
    void uartCaptureDecodesInTheViewer() {
        auto form = start("type=8,uart=1:115200:Hello");
        QVERIFY(form);
        nameSignal(*form, 1, "TX");
        setComboText(form->cmbAnaInterval, "500nS");
        form->viewerLink->viewerAction()->trigger();
        ViewerWindow& viewer = form->viewerLink->viewer();
        QVERIFY(viewer.isVisible());
        QVERIFY(capture(*form));
        QVERIFY(viewer.waveform());
        QCOMPARE(viewer.waveform()->size(), form->state().dataCountOf(0));
        QCOMPARE(viewer.waveform()->capture().sampleRateHz, uint64_t{2'000'000});
        QCOMPARE(viewer.channelTable()->item(0, 0)->text(), "TX");
        QCOMPARE(viewer.channelTable()->item(1, 0)->text(), "CH2");

        auto* panel = viewer.findChild<DecodingPanel*>();
        QVERIFY(panel);
        QString mapped;
        panel->runDialog = [&](DecoderDialog& dialog) {
            dialog.searchBox()->setText("uar");
            if (!dialog.selectDecoder("uart")) return false;
            mapped = dialog.channelBox("tx")->currentText() + "/" + dialog.channelBox("rx")->currentText();
            static_cast<QLineEdit*>(dialog.optionEditor("baudrate"))->setText("115200");
            static_cast<QComboBox*>(dialog.optionEditor("format"))->setCurrentText("ascii");
            return dialog.setup().has_value();
        };
        QVERIFY(panel->addDecoder());
        QCOMPARE(mapped, "TX/なし");  // the signal named TX goes to the decoder's TX input
        QVERIFY(panel->decoders().waitIdle());
        QVERIFY2(uartTexts(*panel, "tx-data").join(' ').contains("H e l l o"),
                 qPrintable(uartTexts(*panel, "tx-data").join(' ')));
        QVERIFY(panel->statusText().isEmpty());

        // Hovering over the first "H" shows it in full.
        const auto& rows = panel->decoders().rows();
        auto row =
            std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.label == "UART: TX"; });
        const auto h = std::find_if(row->spans.begin(), row->spans.end(),
                                    [](const auto& s) { return s.texts.front() == "H"; });
        QVERIFY(h != row->spans.end());
        auto* view = viewer.view();
        view->centreOn((h->start + h->end) / 2);
        const int rowTop =
            vantix::viewer::WaveView::kAxisHeight +
            (static_cast<int>(view->visibleChannels().size()) + int(row - rows.begin())) * view->rowHeight();
        const QPoint over(static_cast<int>(view->widgetX((h->start + h->end) / 2.0)),
                          rowTop + view->rowHeight() / 2);
        QCOMPARE(view->annotationTextAt(over), "H");

        QCOMPARE(QSettings().value("viewer/decoders").toStringList().size(), 1);
        QVERIFY(QSettings().value("viewer/decoders").toStringList().front().startsWith("uart:tx=CH1:"));

        // The next capture is decoded again.
        QVERIFY(capture(*form));
        QVERIFY(panel->decoders().waitIdle());
        QVERIFY(uartTexts(*panel, "tx-data").join(' ').contains("H e l l o"));
        form->close();

        // A new window starts with the saved decoder.
        ViewerWindow again;
        QCOMPARE(again.findChild<DecodingPanel*>()->decoders().stacks().size(), std::size_t{1});
        again.findChild<DecodingPanel*>()->decoders().remove(0);
        QVERIFY(again.findChild<DecodingPanel*>()->decoders().stacks().empty());
    }

    // An EEPROM decoder stacked on I2C: offered only once an I2C decoder is there, its rows under
    // I2C's with the byte the I2C source writes, saved as one -P stack, and removed with the I2C
    // decoder beneath it or on its own.
    void stackedDecoderReadsItsParentsOutput() {
        auto form = start("type=8,i2c=1:2:100000:0x50:0102");
        QVERIFY(form);
        nameSignal(*form, 1, "SCL");
        nameSignal(*form, 2, "SDA");
        setComboText(form->cmbAnaInterval, "500nS");
        form->viewerLink->viewerAction()->trigger();
        ViewerWindow& viewer = form->viewerLink->viewer();
        QVERIFY(capture(*form));
        auto* panel = viewer.findChild<DecodingPanel*>();

        QString stackedOn, problem;
        bool okEnabled = true;
        const auto addEeprom = [&](DecoderDialog& dialog) {
            if (!dialog.selectDecoder("eeprom24xx") || !dialog.stackBox()) return false;
            stackedOn = dialog.stackBox()->currentText();
            problem = dialog.findChild<QLabel*>("problem")->text();
            okEnabled = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
            return okEnabled;
        };
        panel->runDialog = addEeprom;
        QVERIFY(!panel->addDecoder());  // nothing gives i2c yet
        QVERIFY(!okEnabled);
        QCOMPARE(problem, "24xx EEPROM は i2c を読みます。それを出力する解析を先に追加してください");

        panel->runDialog = [](DecoderDialog& dialog) {
            return dialog.selectDecoder("i2c") && dialog.stackBox() == nullptr;
        };
        QVERIFY(panel->addDecoder());
        panel->runDialog = addEeprom;
        QVERIFY(panel->addDecoder());
        QCOMPARE(stackedOn, "I²C (scl=CH1, sda=CH2)");
        QVERIFY(problem.isEmpty());
        QCOMPARE(panel->decoders().stacks().size(), std::size_t{1});
        QVERIFY(panel->decoders().waitIdle());
        QVERIFY(panel->statusText().isEmpty());

        QStringList labels, writes;
        for (const auto& row : panel->decoders().rows()) {
            labels << row.label.section(':', 0, 0);
            for (const auto& span : row.spans) {
                if (span.texts.front().startsWith("Byte write")) writes << span.texts.front();
            }
        }
        labels.removeDuplicates();
        QCOMPARE(labels, QStringList({"I²C", "24xx EEPROM"}));
        QVERIFY(!writes.isEmpty());
        QCOMPARE(writes.front(), "Byte write (addr=01, 1 byte): 02");
        const QStringList saved = QSettings().value("viewer/decoders").toStringList();
        QCOMPARE(saved.size(), 1);
        QVERIFY2(saved.front().startsWith("i2c:scl=CH1:sda=CH2:") && saved.front().contains(",eeprom24xx:"),
                 qPrintable(saved.front()));

        QMenu* removeMenu = viewer.findChild<QToolButton*>("removeDecoder")->menu();
        emit removeMenu->aboutToShow();
        QStringList entries;
        for (QAction* action : removeMenu->actions()) entries << action->text();
        QCOMPARE(entries, QStringList({"I²C (scl=CH1, sda=CH2)（積み重ねた 24xx EEPROM も削除）",
                                       "I²C (scl=CH1, sda=CH2) → 24xx EEPROM"}));
        removeMenu->actions().back()->trigger();
        QCOMPARE(QSettings().value("viewer/decoders").toStringList(),
                 QStringList{saved.front().section(',', 0, 0)});
        panel->runDialog = addEeprom;
        QVERIFY(panel->addDecoder());
        emit removeMenu->aboutToShow();
        removeMenu->actions().front()->trigger();
        QVERIFY(panel->decoders().stacks().empty());
        QVERIFY(QSettings().value("viewer/decoders").toStringList().isEmpty());
        form->close();
    }

    // At the default 5 ns a 32K-deep capture (32,638 samples) holds under two 115200-baud characters;
    // the status bar says so and what the slowest interval would hold.
    void shortCaptureHintsAtASlowerInterval() {
        auto form = start("type=8,uart=1:115200:Hello");
        QVERIFY(form);
        form->viewerLink->viewerAction()->trigger();
        QVERIFY(capture(*form));
        auto* panel = form->viewerLink->viewer().findChild<DecodingPanel*>();
        panel->decoders().add({"uart", {{"rx", 0}}, {}});
        QVERIFY(panel->decoders().waitIdle());
        QCOMPARE(panel->statusText(),
                 "この測定は163 µsで、115200ボーの文字が約1文字分しか入りません。"
                 "測定間隔を長くしてください（500nSで約187文字）。");
        form->close();
    }

    // A square wave from the generator on the loopback circuit: CH1 high 3 of every 4 generator
    // words of 10 ns, sampled every 5 ns: 25 MHz at 75 % duty under the pointer.
    void loopbackSquareWaveMeasures() {
        auto form = start("type=7");
        QVERIFY(form);
        form->PageControl->setCurrentIndex(4);
        form->cmbGenInterval->setCurrentIndex(0);
        form->memGenData->setPlainText("CH1=" + QString("0111").repeated(64));
        setComboText(form->cmbGenTimes, "連続");
        form->btnGenRun->click();
        form->PageControl->setCurrentIndex(0);
        form->cmbAnaInterval->setCurrentIndex(0);
        form->viewerLink->showViewer();
        QVERIFY(capture(*form));
        const auto* wave = form->viewerLink->viewer().waveform();
        QVERIFY(wave && wave->size() > 64);
        // Inside the played pattern, a few periods in.
        const int64_t rise = wave->nextEdge(1, 0);
        QVERIFY(rise > 0);
        const auto pulse = vantix::viewer::measurePulse(*wave, 0, rise + 8 * 4 + 1);
        QCOMPARE(pulse.period, std::optional<int64_t>(8));
        QCOMPARE(pulse.highSamples, std::optional<int64_t>(6));         // 75 % duty
        QCOMPARE(wave->capture().sampleRateHz, uint64_t{200'000'000});  // 8 samples: 25 MHz
        form->btnGenStop->click();
        form->close();
    }

    // A double click on the analyzer's canvas opens the viewer on the capture it shows.
    void doubleClickOnTheCanvasOpensTheViewer() {
        auto form = start("type=8");
        QVERIFY(form);
        QVERIFY(capture(*form));
        QVERIFY(!form->viewerLink->viewerOpen());
        QTest::mouseDClick(form->imgWave, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(form->viewerLink->viewerOpen());
        QVERIFY(form->viewerLink->viewer().isVisible());
        QCOMPARE(form->viewerLink->viewer().waveform()->size(), form->state().dataCountOf(0));
        form->close();
    }

    // ファイル → 開く: a session file shows in the viewer; a bad one gets a message and changes nothing.
    void openFromTheFileMenu() {
        auto form = start("type=8");
        QVERIFY(form);
        QTemporaryDir dir;
        const QString good = dir.filePath("capture.sr"), bad = dir.filePath("bad.sr");
        std::vector<uint8_t> packed(1000);
        for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>(i / 10 % 2);
        vantix::exporter::Capture written{nullptr, 3, 1000, 10, {"A", "B", "C"}};
        written.packed = packed.data();
        written.unitSize = 1;
        QCOMPARE(
            vantix::exporter::writeCapture(good.toStdString(), vantix::exporter::Format::Sigrok, written),
            std::string());
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a zip");
        file.close();

        QString chosen = good;
        form->viewerLink->OpenDialog = [&] { return chosen; };
        form->viewerLink->openAction()->trigger();
        QSignalSpy opened(&form->viewerLink->viewer(), &vantix::viewer::ViewerWindow::fileOpened);
        QVERIFY(opened.wait());
        QCOMPARE(opened.takeFirst().at(0).toBool(), true);
        const auto* shown = form->viewerLink->viewer().waveform();
        QVERIFY(shown);
        QCOMPARE(shown->size(), int64_t{1000});
        QCOMPARE(form->viewerLink->viewer().channelTable()->item(0, 0)->text(), "A");

        chosen = bad;
        form->viewerLink->openAction()->trigger();
        QVERIFY(opened.wait());
        QCOMPARE(opened.takeFirst().at(0).toBool(), false);
        QCOMPARE(form->viewerLink->viewer().waveform(), shown);
        auto* box = form->viewerLink->viewer().findChild<QMessageBox*>("openError");
        QVERIFY(box);
        QVERIFY(box->text().contains("開けませんでした"));
        form->close();
    }

    // vantix-sample FILE (a file manager's "open with"): the viewer shows the file once the main
    // window is up.
    void openFromTheCommandLine() {
        auto form = start("type=8");
        QVERIFY(form);
        QTemporaryDir dir;
        const QString path = dir.filePath("given.sr");
        std::vector<uint8_t> packed(500, 1);
        vantix::exporter::Capture written{nullptr, 2, 500, 10, {"RX", "TX"}};
        written.packed = packed.data();
        written.unitSize = 1;
        QCOMPARE(
            vantix::exporter::writeCapture(path.toStdString(), vantix::exporter::Format::Sigrok, written),
            std::string());
        const auto options = vantix::app::parseCommandLine({"vantix-sample", "--virtual", path});
        QCOMPARE(options.virtualType, std::optional<QString>("8"));
        QCOMPARE(options.openPath, path);
        form->viewerLink->openWhenShown(options.openPath);
        QVERIFY(!form->viewerLink->viewerOpen());
        QTRY_VERIFY(form->viewerLink->viewerOpen() && form->viewerLink->viewer().isVisible());
        QTRY_COMPARE(form->viewerLink->viewer().windowTitle(), QStringLiteral("波形ビューア — given.sr"));
        QCOMPARE(form->viewerLink->viewer().channelTable()->item(1, 0)->text(), "TX");
        form->close();
    }

    // The mode menu lists the command line's modes with the start-up one checked; another mode
    // reloads the circuit with the start-up's log lines and takes 256K-deep 16-channel captures.
    void switchingToADeepMode() {
        auto form = start("type=8");
        QVERIFY(form);
        ViewerLink& link = *form->viewerLink;
        QCOMPARE(link.modeMenu()->actions().size(), 14);
        emit link.modeMenu()->aboutToShow();
        QVERIFY(modeAction(link, "200MHz 8ch 32Kbit")->isChecked());
        const qsizetype before = logLines(*form).size();
        // While a run is active the switch asks first; kept, the run and the mode stay as they were.
        QStringList asked;
        link.ConfirmModeSwitch = [&](const QString& question) {
            asked << question;
            return false;
        };
        form->state().SlotRunning[1] = true;  // as while ロジアナ２ captures
        modeAction(link, "100MHz 16ch 256Kbit")->trigger();
        form->state().SlotRunning[1] = false;
        QCOMPARE(
            asked,
            QStringList{
                "実行中の測定と信号発生を止めて、回路モードを「100MHz 16ch 256Kbit」に切り替えますか？"});
        QCOMPARE(form->session().modeName, std::string("200MHz 8ch 32Kbit"));
        QVERIFY(modeAction(link, "200MHz 8ch 32Kbit")->isChecked());
        QCOMPARE(logLines(*form).size(), before);
        // With nothing running it does not ask.
        modeAction(link, "100MHz 16ch 256Kbit")->trigger();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(logLines(*form).mid(before), QStringList{"ハードウェアは正常です。"});
        QCOMPARE(form->state().channelsOf(0), 16);
        QVERIFY(form->btnAnaRun->isEnabled());
        link.showViewer();
        QVERIFY(capture(*form));
        QCOMPARE(link.viewer().waveform()->size(), int64_t{form->state().dataCountOf(0)});
        QVERIFY(link.viewer().waveform()->size() > 32768 * 7);
        QCOMPARE(link.viewer().waveform()->channels(), 16);
        emit link.modeMenu()->aboutToShow();
        QVERIFY(modeAction(link, "100MHz 16ch 256Kbit")->isChecked());
        form->close();
    }
};

QTEST_MAIN(ViewerLinkTest)
#include "test_viewer_link.moc"

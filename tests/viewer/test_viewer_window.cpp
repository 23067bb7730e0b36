// SPDX-License-Identifier: MIT
// The viewer window offscreen: traces drawn column by column as the samples say, navigation by
// wheel, keys, drag and scrollbar, cursors and the pulse readout, edge stepping, search, channel
// hiding, following new captures and opening session files.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "export/CaptureExport.h"
#include "viewer/AnnotationRows.h"
#ifdef VANTIX_WITH_DECODING
#include "viewer/DecoderDialog.h"
#include "viewer/DecodingPanel.h"
#endif
#include "export/SigrokSessionReader.h"
#include "tests/support/SessionZip.h"
#include "tests/viewer/WaveFixtures.h"
#include "viewer/ViewerWindow.h"
#include "viewer/WaveRenderer.h"

using namespace vantix::viewer;

namespace {

// A square wave on CH1 (period 10, high 3), CH2 always low, CH3 rising every 8 samples.
LogicCapture knownCapture(int64_t samples = 1000) {
    return test::captureOf(3, samples, 1'000'000,
                           [](int64_t i) { return (i % 10 < 3 ? 1u : 0u) | (i % 8 >= 4 ? 4u : 0u); });
}

#ifdef VANTIX_WITH_DECODING
// 8N1 at 115200 Bd, 10 samples a bit, idle high around it, on channel tx of channels (the others low).
LogicCapture uartCapture(const std::string& text, int channels = 1, int tx = 0) {
    std::vector<int> bits(40, 1);
    for (const char c : text) {
        bits.push_back(0);
        for (int b = 0; b < 8; ++b) bits.push_back((static_cast<unsigned char>(c) >> b) & 1);
        bits.push_back(1);
    }
    bits.insert(bits.end(), 40, 1);
    return test::captureOf(channels, static_cast<int64_t>(bits.size()) * 10, 1'152'000, [&](int64_t i) {
        return static_cast<uint32_t>(bits[static_cast<std::size_t>(i / 10)]) << tx;
    });
}
#endif

// sendEvent delivers the event before it returns, so the caller can read the new viewport on the
// next line. The delta is an angle in eighths of a degree, 120 for one notch of an ordinary wheel;
// the pixel delta stays empty.
void wheel(QWidget* w, QPointF at, int delta) {
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// The move carries no pressed button, even between a mousePress and a mouseRelease. The drag tests
// therefore hold only if the view remembers the press by itself instead of asking the move for its
// buttons.
void moveTo(QWidget* w, QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

}  // namespace

class ViewerWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Zoomed out, a column of one-sample spans gets one mark and the wide span that starts last in
    // that column is still drawn across its width.
    void denseAnnotationColumnsKeepTheirMarksAndWideSpans() {
        AnnotationRow row{QStringLiteral("UART: RX"), {}};
        for (int64_t i = 0; i < 99'999; ++i) row.spans.push_back({i, i + 1, 0, {QStringLiteral("x")}});
        // Starts at 99,999, the last sample of column 99, behind 999 one-sample spans in the same
        // column. A painter that left a column after its first mark would lose this span and with
        // it columns 100 to 149.
        row.spans.push_back({99'999, 150'000, 1, {QStringLiteral("wide")}});
        // A thousandth of a pixel wide and with nothing near it: it must still light column 180.
        row.spans.push_back({180'000, 180'001, 0, {QStringLiteral("y")}});
        const Viewport view{0, 1000, 200, 200'000};  // 1000 samples a pixel
        QImage image(260, 24, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        // Names go into the first 60 pixels and spans into the 200 after them, hence the 60 that
        // lit adds to a column.
        paintAnnotationRows(painter, {row}, view, QRect(0, 0, 60, 24), QRect(60, 0, 200, 24), 24);
        painter.end();
        const auto lit = [&](int column) { return image.pixel(60 + column, 12) != qRgb(0, 0, 0); };
        // Stops at column 98, the last one that holds nothing but one-sample spans; column 99 is
        // shared with the wide span.
        for (int column = 0; column < 99; ++column)
            QVERIFY2(lit(column), qPrintable(QString::number(column)));
        for (const int column : {100, 125, 148}) QVERIFY2(lit(column), qPrintable(QString::number(column)));
        QVERIFY(lit(180));
        // Columns 160 and 190 lie in the gaps after the wide span and after the last one. They
        // must stay black, or a painter that fills everything would pass.
        QVERIFY(!lit(160));
        QVERIFY(!lit(190));
    }

    // Where a column's neighbours share its level, only that level's line is lit; where its samples
    // change, the block between the lines is lit.
    void tracesFollowTheSamplesAtEveryZoom() {
        const Waveform wave(test::randomCapture(4, 50'000, 9, 60));
        const QRect area(0, 0, 600, 4 * 24);
        // The zooms lie on both sides of one sample a pixel: 83 samples in a column at one end,
        // one sample across 32 columns at the other.
        for (const double spp : {83.0, 7.5, 1.0, 0.25, 1.0 / 32}) {
            // At 83 samples a pixel 600 columns cover 49,800 samples, so a view starting at 1234.5
            // would run to 51,034.5, past the 50,000 there are. The samples are looked up through
            // the same clamped view that is painted, so both speak of the same place.
            const Viewport view = clamped(Viewport{1234.5, spp, area.width(), wave.size()});
            QImage image(area.size(), QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            paintTraces(painter, wave, view, {0, 1, 2, 3}, area);
            painter.end();
            for (int k = 0; k < 4; ++k) {
                // In a row 24 pixels high the high level is drawn 4 pixels from the top and the
                // low one at 20; 12 lies between them and is lit only where a transition is drawn.
                const int yHigh = k * 24 + 4, yLow = k * 24 + 20, yMid = k * 24 + 12;
                // The samples a column covers, at least one. Zoomed in, both borders can fall into
                // one sample: from 1234.5 to 1234.75 both floors are 1234, and without the a + 1
                // the range would be empty.
                auto levels = [&](int x) {
                    const auto a = static_cast<int64_t>(std::floor(sampleAtX(view, x)));
                    const auto b = std::max(a + 1, static_cast<int64_t>(std::floor(sampleAtX(view, x + 1))));
                    return wave.span(a, b);
                };
                // The outermost columns are skipped because each check also looks at the column on
                // either side.
                for (int x = 1; x + 1 < area.width(); ++x) {
                    const uint32_t bit = 1u << k;
                    const Span here = levels(x), left = levels(x - 1), right = levels(x + 1);
                    const bool lit[3] = {image.pixel(x, yHigh) != qRgb(0, 0, 0),
                                         image.pixel(x, yLow) != qRgb(0, 0, 0),
                                         image.pixel(x, yMid) != qRgb(0, 0, 0)};
                    // any has the bit if some sample of the column is high, all if every one is;
                    // any without all means that the level changes inside the column. At one
                    // sample a pixel or fewer a column reads a single sample, so the two can't
                    // differ.
                    if (spp > 1 && (here.any & bit) && !(here.all & bit)) {
                        QVERIFY2(lit[0] && lit[1] && lit[2],
                                 qPrintable(QString("changing %1 at %2").arg(spp).arg(x)));
                    }
                    // A transition on a border may be drawn in the column next to it, so a plain
                    // line is demanded only where three columns in a row agree. A still column
                    // beside a change is left unchecked here.
                    Span around = here;
                    around.add(left);
                    around.add(right);
                    if (!(around.any & bit) || (around.all & bit)) {
                        // For a channel low in all three columns the bit is missing from all as
                        // well, so high is false and the low line is the one expected.
                        const bool high = around.all & bit;
                        QVERIFY2(lit[0] == high && lit[1] == !high && !lit[2],
                                 qPrintable(QString("still %1 at %2 row %3").arg(spp).arg(x).arg(k)));
                    }
                }
            }
        }
    }

    // Traces are written straight into an image's pixels, and through a layer on any other device:
    // both give the same picture, moved by the painter's translation and cut by its clip.
    void tracesAreTheSameOnAnImageAndOnAPixmap() {
        const Waveform wave(test::randomCapture(5, 50'000, 4, 20));
        const QRect area(-7, 3, 600, 5 * 24);
        for (const double spp : {83.0, 4.0, 1.0, 1.0 / 8}) {
            const Viewport view = clamped(Viewport{1234.5, spp, area.width(), wave.size()});
            QImage direct(620, 130, QImage::Format_RGB32);
            // Both devices start with the same grey, so pixels that the traces leave alone compare
            // equal too.
            direct.fill(Qt::darkGray);
            QPixmap layered(direct.size());
            layered.fill(Qt::darkGray);
            // The casts give both pointers one type, which a braced list in a range-for needs.
            for (QPaintDevice* device :
                 {static_cast<QPaintDevice*>(&direct), static_cast<QPaintDevice*>(&layered)}) {
                // Lives for one pass of the loop, so painting on both devices has ended before
                // they are compared.
                QPainter painter(device);
                painter.translate(11, 2);
                // Set after the translation, so it moves along: on the device the clip covers
                // columns 31 to 530 and rows 12 to 111. The area starts at -7 + 11 = 4, so the
                // clip really cuts the traces on the left.
                painter.setClipRect(QRect(20, 10, 500, 100));
                paintTraces(painter, wave, view, {0, 1, 2, 3, 4}, area);
            }
            // A pixmap may hand back another pixel format, and images of different formats don't
            // compare equal.
            QCOMPARE(layered.toImage().convertToFormat(QImage::Format_RGB32), direct);
            // Nothing outside the clip.
            QCOMPARE(direct.pixel(30, 9), QColor(Qt::darkGray).rgb());
            // Row 112 is the first below the clip and column 30 the last to its left.
            QCOMPARE(direct.pixel(30, 112), QColor(Qt::darkGray).rgb());
        }
    }

    // A session file's 64 channels all fit the window's usual height, the last row under the pointer.
    void showsAllSixtyFourChannels() {
        ViewerWindow window;
        window.resize(1200, 700);
        window.show();
        window.setCapture(test::captureOf(
            64, 1000, 1'000'000, [](int64_t i) { return i / 10 % 2 ? ~uint64_t{0} : uint64_t{1} << 63; }));
        WaveView* view = window.view();
        QVERIFY2(
            WaveView::kAxisHeight + 64 * view->rowHeight() <= view->height(),
            qPrintable(QString("%1 rows of %2 in %3").arg(64).arg(view->rowHeight()).arg(view->height())));
        moveTo(view,
               QPointF(WaveView::kNameWidth + 100.5, WaveView::kAxisHeight + 63 * view->rowHeight() + 2));
        QCOMPARE(view->pointerChannel(), 63);
        const QImage shown = view->grab().toImage();
        QVERIFY(shown.pixel(WaveView::kNameWidth + 5, WaveView::kAxisHeight + 63 * view->rowHeight() + 3) !=
                shown.pixel(WaveView::kNameWidth + 5, WaveView::kAxisHeight + 62 * view->rowHeight() + 3));
    }

    // Input goes to the WaveView, or to the scrollbar and an action, and the result is read back
    // from the viewport. The steps build on each other: key 0 undoes the wheel zoom, plus makes
    // room to move sideways, and the drag starts from the position the arrow keys came back to.
    void navigatesByWheelKeysDragAndScrollBar() {
        ViewerWindow window;
        window.resize(1000, 500);
        window.show();
        window.setCapture(knownCapture(262'144));
        WaveView* view = window.view();
        const double fitted = view->viewport().samplesPerPixel;
        // A new capture is shown whole: 262,144 samples in fewer than 1000 pixels make more than
        // 262 a pixel.
        QVERIFY(fitted > 100);

        // The sample under the pointer stays under it, down to 20 pixels per sample and beyond.
        const QPointF at(WaveView::kNameWidth + 300.5, 60);
        // sampleAtX counts from the left edge of the traces, so the width of the name column comes
        // off first.
        const double under = sampleAtX(view->viewport(), at.x() - WaveView::kNameWidth);
        // More notches than the way down needs, so the zoom runs into its lower limit and has to
        // stay exactly there.
        for (int i = 0; i < 50; ++i) wheel(view, at, 120);
        QCOMPARE(view->viewport().samplesPerPixel, kMinSamplesPerPixel);
        // Many zoom steps add up rounding errors, hence a tolerance instead of equality.
        QVERIFY(std::fabs(sampleAtX(view->viewport(), at.x() - WaveView::kNameWidth) - under) < 1e-6);

        QTest::keyClick(view, Qt::Key_0);
        QCOMPARE(view->viewport().samplesPerPixel, fitted);
        QTest::keyClick(view, Qt::Key_Plus);
        QCOMPARE(view->viewport().samplesPerPixel, fitted / 2);
        // At twice the fitted zoom half of the capture is out of view, so the arrow keys have
        // somewhere to go.
        const double first = view->viewport().first;
        QTest::keyClick(view, Qt::Key_Right);
        QVERIFY(view->viewport().first > first);
        QTest::keyClick(view, Qt::Key_Left);
        QCOMPARE(view->viewport().first, first);

        // Dragging left by 100 pixels moves the view right by 100 pixels' worth of samples.
        const double spp = view->viewport().samplesPerPixel;
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(600, 80));
        // Two moves of 50 pixels, 600 to 550 to 500. They must add up to 100, with neither step
        // lost nor counted twice.
        moveTo(view, QPointF(550, 80));
        moveTo(view, QPointF(500, 80));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(500, 80));
        QCOMPARE(view->viewport().first, first + 100 * spp);
        QVERIFY(!view->cursor(0));  // a drag places no cursor

        auto* scroll = window.findChild<QScrollBar*>();
        // The scrollbar works in whole samples, so it shows the rounded start of the view; setting
        // it below tests the opposite direction.
        QCOMPARE(scroll->value(), static_cast<int>(std::llround(view->viewport().first)));
        scroll->setValue(1000);
        QCOMPARE(view->viewport().first, 1000.0);
        // Actions are found by object name. findChild gives null for an unknown name and the
        // result is used at once, so renaming an action crashes the test instead of failing it.
        window.findChild<QAction*>("fitAll")->trigger();
        QCOMPARE(view->viewport().first, 0.0);
    }

    void cursorsAndThePulseUnderThePointerAreRead() {
        ViewerWindow window;
        window.resize(1000 + WaveView::kNameWidth, 500);
        window.show();
        window.setCapture(knownCapture());
        WaveView* view = window.view();
        view->setViewport(Viewport{0, 0.1, view->traceWidth(), 1000});  // 10 pixels per sample

        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(WaveView::kNameWidth + 200, 60));
        QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(WaveView::kNameWidth + 700, 60));
        QCOMPARE(view->cursor(0), std::optional<int64_t>(20));
        QCOMPARE(view->cursor(1), std::optional<int64_t>(70));
        QCOMPARE(window.cursorText(),
                 QStringLiteral("A: 20 µs  B: 70 µs  Δt = 50 µs  1/Δt = 20 kHz  サンプル数 = 50"));
        QCOMPARE(view->cursorSpanText(), QStringLiteral("Δt = 50 µs"));

        // The measurement panel over A–B (samples 20 to 70): CH1 rises at 30, 40, 50, 60, 70. Its
        // title names the range; the toolbar's button keeps its one word.
        QAction* measure = window.findChild<QAction*>("measure");
        measure->trigger();
        QCOMPARE(window.findChild<QDockWidget*>("measureDock")->windowTitle(),
                 QStringLiteral("測定（カーソル A–B 間）"));
        QCOMPARE(measure->text(), QStringLiteral("測定"));
        QVERIFY(measure->isChecked());
        QTableWidget* table = window.measureTable();
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("10"));  // falls at 23 .. 63, rises at 30 .. 70
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("100 kHz"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("10 µs / 10 µs / 10 µs"));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("30.0 %"));
        QCOMPARE(table->item(0, 5)->text(), QStringLiteral("3 µs / 3 µs / 3 µs"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("0"));
        QCOMPARE(table->item(1, 2)->text(), QStringLiteral("—"));

        // Drag cursor B with snapping on: it lands on CH1's nearest edge (a multiple of 10, or 3 past one).
        window.findChild<QAction*>("snap")->setChecked(true);
        const int row1 = WaveView::kAxisHeight + view->rowHeight() / 2;
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(WaveView::kNameWidth + 700, row1));
        moveTo(view, QPointF(WaveView::kNameWidth + 815, row1));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(WaveView::kNameWidth + 815, row1));
        QCOMPARE(view->cursor(1), std::optional<int64_t>(83));

        moveTo(view, QPointF(WaveView::kNameWidth + 415, row1));  // sample 41, high
        QCOMPARE(window.pointerText(), QStringLiteral("サンプル 41  時刻 41 µs"));
        QCOMPARE(window.measureText(),
                 QStringLiteral("CH1: ハイ幅 3 µs  周期 10 µs  周波数 100 kHz  デューティ比 30.0 %"));
        moveTo(view, QPointF(WaveView::kNameWidth + 455, row1));  // sample 45, low
        QVERIFY(window.measureText().startsWith(QStringLiteral("CH1: ロー幅 7 µs  周期 10 µs")));

        // Next and previous edge of the selected channel (CH1) move cursor A.
        window.findChild<QAction*>("nextEdge")->trigger();
        QCOMPARE(view->cursor(0), std::optional<int64_t>(23));
        window.findChild<QAction*>("nextEdge")->trigger();
        QCOMPARE(view->cursor(0), std::optional<int64_t>(30));
        window.findChild<QAction*>("previousEdge")->trigger();
        QCOMPARE(view->cursor(0), std::optional<int64_t>(23));
    }

    // A capture without a rate (a CSV without times) reads in samples; a decoder that needs the
    // rate says so in Japanese, the library's own reason on the line's tooltip.
    void readsACaptureWithoutARateInSamples() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        ViewerWindow window;
        window.resize(1000 + WaveView::kNameWidth, 500);
        window.show();
        LogicCapture capture = knownCapture();
        capture.sampleRateHz = 0;
        window.setCapture(std::move(capture));
        WaveView* view = window.view();
        view->setViewport(Viewport{0, 0.1, view->traceWidth(), 1000});
        moveTo(view, QPointF(WaveView::kNameWidth + 415, WaveView::kAxisHeight + view->rowHeight() / 2));
        QCOMPARE(window.measureText(),
                 QStringLiteral("CH1: ハイ幅 3 サンプル  周期 10 サンプル  周波数 —  デューティ比 30.0 %"));
        window.findChild<QAction*>("measure")->trigger();
        QCOMPARE(window.measureTable()->item(0, 3)->text(), QStringLiteral("10 / 10 / 10 サンプル"));
#ifdef VANTIX_WITH_DECODING
        auto* panel = window.findChild<DecodingPanel*>();
        panel->decoders().add({"uart", {{"rx", 0}}, {}});
        QVERIFY(panel->decoders().waitIdle());
        QCOMPARE(panel->statusText(),
                 QStringLiteral("サンプリング周波数のない測定では UART を解析できません。"));
        QVERIFY(window.findChild<QLabel*>("decodeStatus")->toolTip().contains(QStringLiteral("sample rate")));
        QSettings().clear();
#endif
    }

    void searchesHidesChannelsAndFollowsCaptures() {
        ViewerWindow window;
        window.resize(900, 500);
        window.show();
        // Empty names are replaced by CH and the channel's number, as the second row shows.
        window.setCapture(knownCapture(), {"CLK", "", ""});
        QTableWidget* table = window.channelTable();
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("CLK"));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("CH2"));

        window.runSearch();
        QCOMPARE(window.searchText(), QStringLiteral("検索条件がありません"));
        // CH3 rising while CH1 = 0; choosing a second edge clears the first.
        auto combo = [&](int row) { return qobject_cast<QComboBox*>(table->cellWidget(row, 1)); };
        // Entry 3 of the box is the rising edge and entry 1 the level 0. CH2 gets its edge first
        // so that choosing CH3's has something to clear.
        combo(1)->setCurrentIndex(3);
        combo(2)->setCurrentIndex(3);
        combo(0)->setCurrentIndex(1);
        QCOMPARE(combo(1)->currentIndex(), 0);
        window.runSearch();
        // Mask 1 with value 0 asks for CH1 low, and 2 is the index of CH3. CH3 rises at 4, 12, 20
        // and 28; CH1 is low at 4 and 28 but high at 12 and 20.
        const auto expected = findMatches(*window.waveform(), Condition{1, 0, 2, EdgeKind::Rising});
        // Without this an empty result on both sides would count as agreement.
        QVERIFY(expected.size() > 10);
        QCOMPARE(window.matches(), expected);
        QCOMPARE(window.searchText(), QStringLiteral("一致 1 / %1 件").arg(expected.size()));
        QCOMPARE(window.view()->marker(), std::optional<int64_t>(expected[0]));
        // Stepping back from the first match wraps round to the last.
        window.stepMatch(-1);
        QCOMPARE(window.view()->marker(), std::optional<int64_t>(expected.back()));

        table->item(1, 0)->setCheckState(Qt::Unchecked);
        // The list holds channel indices, not row positions, so CH3 stays 2 when CH2 is hidden.
        QCOMPARE(window.view()->visibleChannels(), (std::vector<int>{0, 2}));

        // A new capture of the same length keeps the view and cursors; another length fits all.
        window.view()->setViewport(Viewport{100, 0.5, window.view()->traceWidth(), 1000});
        window.view()->setCursor(0, 123);
        window.setCapture(knownCapture());
        QCOMPARE(window.view()->viewport().first, 100.0);
        QCOMPARE(window.view()->cursor(0), std::optional<int64_t>(123));
        QCOMPARE(window.view()->visibleChannels(), (std::vector<int>{0, 2}));
        // With 5000 samples instead of 1000 cursor A is dropped too, not just the view reset.
        window.setCapture(knownCapture(5000));
        QCOMPARE(window.view()->viewport().first, 0.0);
        QVERIFY(!window.view()->cursor(0));
    }

    void opensSessionFilesAndRefusesBadOnesChangingNothing() {
        QTemporaryDir dir;
        const QString good = dir.filePath("run.sr");
        {
            const auto slot = std::make_unique<uint8_t[][VANTIX_SAMPLES_PER_CHANNEL]>(2);
            for (int i = 0; i < 100; ++i) slot[1][i] = i % 2;
            const vantix::exporter::Capture capture{slot.get(), 2, 100, 5, {"A", "B"}};
            QCOMPARE(writeCapture(good.toStdString(), vantix::exporter::Format::Sigrok, capture),
                     std::string());
        }
        ViewerWindow window;
        window.show();
        QVERIFY(window.openFile(good));
        QCOMPARE(window.windowTitle(), QStringLiteral("波形ビューア — run.sr"));
        QCOMPARE(window.waveform()->size(), 100);
        QCOMPARE(window.waveform()->capture().sampleRateHz, 200'000'000u);
        QCOMPARE(window.channelTable()->item(1, 0)->text(), QStringLiteral("B"));

        const QString bad = dir.filePath("bad.sr");
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a session");
        file.close();
        const Waveform* before = window.waveform();
        QVERIFY(!window.openFile(bad));
        auto* box = window.findChild<QMessageBox*>("openError");
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("「bad.sr」を開けませんでした。"));
        // The reason in Japanese; the reader's own words only under 詳細.
        QCOMPARE(box->informativeText(),
                 QStringLiteral("sigrok セッション (バージョン 2) のファイルではないか、壊れています。"));
        QVERIFY(!box->detailedText().isEmpty());
        box->close();
        QVERIFY(!window.openFile(dir.filePath("missing.sr")));
        QCOMPARE(window.findChildren<QMessageBox*>("openError").last()->informativeText(),
                 QStringLiteral("ファイルを読めません（ないか、読む権限がありません）。"));
        QCOMPARE(window.waveform(), before);
        QCOMPARE(window.windowTitle(), QStringLiteral("波形ビューア — run.sr"));
        window.findChild<QMessageBox*>("openError")->close();

        // A file dropped on the window opens; a drag of anything but one local file is refused.
        auto drop = [&](const QList<QUrl>& urls) {
            QMimeData data;
            data.setUrls(urls);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&window, &enter);
            if (!enter.isAccepted()) return false;
            QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&window, &dropped);
            return true;
        };
        window.setCapture(knownCapture());
        QVERIFY(!drop({QUrl("https://example.org/run.sr")}));
        QVERIFY(!drop({QUrl::fromLocalFile(good), QUrl::fromLocalFile(bad)}));
        QCOMPARE(window.waveform()->size(), 1000);
        QSignalSpy opened(&window, &ViewerWindow::fileOpened);
        QVERIFY(drop({QUrl::fromLocalFile(good)}));
        QVERIFY(opened.wait());
        QCOMPARE(window.waveform()->size(), 100);
        QCOMPARE(window.channelTable()->item(1, 0)->text(), QStringLiteral("B"));

        // Opened on a worker: a bad file gets the same message; a cancelled load changes nothing.
        window.openFileInBackground(bad);
        QVERIFY(window.loading());
        QVERIFY(opened.wait());
        QCOMPARE(opened.last().at(0).toBool(), false);
        QVERIFY(!window.loading());
        QTRY_VERIFY(window.findChild<QMessageBox*>("openError"));
        const Waveform* shown = window.waveform();
        opened.clear();
        window.openFileInBackground(good);
        window.cancelLoading();
        QVERIFY(!window.loading());
        // The next load waits for the cancelled one's worker; only the next one ends.
        window.openFileInBackground(bad);
        QVERIFY(opened.wait());
        QCoreApplication::processEvents();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.front().at(0).toBool(), false);
        QCOMPARE(window.waveform(), shown);

        // VCD and CSV open too; one that does not parse is named as such.
        const QString vcd = dir.filePath("run.vcd"), csv = dir.filePath("bad.csv");
        {
            QFile out(vcd);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(
                "$timescale 1 ns $end\n$var wire 1 ! CLK $end\n$enddefinitions $end\n#0\n0!\n#5\n1!\n#10\n");
            QFile bad(csv);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            bad.write("CLK\n7\n");
        }
        while (auto* box = window.findChild<QMessageBox*>("openError")) delete box;
        QVERIFY(window.openFile(vcd));
        QCOMPARE(window.channelTable()->item(0, 0)->text(), QStringLiteral("CLK"));
        QCOMPARE(window.windowTitle(), QStringLiteral("波形ビューア — run.vcd"));
        QVERIFY(!window.openFile(csv));
        QCOMPARE(window.findChild<QMessageBox*>("openError")->informativeText(),
                 QStringLiteral("VCD または CSV として読めません（形式が違うか、壊れています）。"));

        // Another file's channels are other signals: one is hidden where the one of its name was.
        const QString swapped = dir.filePath("swapped.sr");
        {
            const auto slot = std::make_unique<uint8_t[][VANTIX_SAMPLES_PER_CHANNEL]>(2);
            const vantix::exporter::Capture capture{slot.get(), 2, 100, 5, {"B", "A"}};
            QCOMPARE(writeCapture(swapped.toStdString(), vantix::exporter::Format::Sigrok, capture),
                     std::string());
        }
        QVERIFY(window.openFile(good));
        window.channelTable()->item(0, 0)->setCheckState(Qt::Unchecked);  // A
        QVERIFY(window.openFile(swapped));
        QCOMPARE(window.view()->visibleChannels(), std::vector<int>{0});
        QCOMPARE(window.channelTable()->item(1, 0)->checkState(), Qt::Unchecked);
    }

    // A file read on a worker: its progress window counts the chunks read up to 100 %, then goes
    // busy while the edge summary is made, and closes when the capture is shown.
    void showsTheProgressOfALoad() {
        QTemporaryDir dir;
        const QString path = dir.filePath("chunks.sr");
        vantix::test_support::ZipMembers members = {
            {"version", "2"},
            {"metadata",
             "[device 1]\ncapturefile=logic-1\ntotal probes=1\nsamplerate=1 MHz\nunitsize=1\n"
             "probe1=CLK\n"}};
        for (int chunk = 1; chunk <= 4; ++chunk)
            members.push_back({"logic-1-" + std::to_string(chunk), std::string(1000, '\x01')});
        QVERIFY(vantix::test_support::writeZip(path.toStdString(), members, ZIP_CM_STORE));
        ViewerWindow window;
        window.show();
        QSignalSpy opened(&window, &ViewerWindow::fileOpened);
        window.openFileInBackground(path);
        QProgressDialog* progress = window.loadProgress();
        QVERIFY(progress);
        QCOMPARE(progress->findChild<QPushButton*>()->text(), QStringLiteral("キャンセル"));
        QList<int> values;
        QString first, last;
        int lastMaximum = -1;
        connect(progress->findChild<QProgressBar*>(), &QProgressBar::valueChanged, this, [&](int value) {
            values << value;
            if (first.isEmpty()) first = progress->labelText();
        });
        // The window is let go of once the capture is shown: what it said last, as the load ends.
        connect(&window, &ViewerWindow::fileOpened, this, [&] {
            last = progress->labelText();
            lastMaximum = progress->maximum();
        });
        QVERIFY(opened.wait());
        QCOMPARE(values.mid(0, 4), (QList<int>{250, 500, 750, 1000}));
        QCOMPARE(first, QStringLiteral("「chunks.sr」を読み込んでいます…"));
        QCOMPARE(last, QStringLiteral("「chunks.sr」の表示を準備しています…"));
        QCOMPARE(lastMaximum, 0);  // busy
        QVERIFY(!window.loadProgress());
        QCOMPARE(window.waveform()->size(), 4000);
    }

    // Analog channels of a file are not shown and the status bar says so, until another capture.
    void saysWhichChannelsOfAFileItLeavesOut() {
        QTemporaryDir dir;
        const QString path = dir.filePath("mixed.sr");
        QVERIFY(vantix::test_support::writeZip(
            path.toStdString(),
            {{"version", "2"},
             {"metadata",
              "[device 1]\ncapturefile=logic-1\ntotal probes=2\nsamplerate=1 MHz\nunitsize=1\n"
              "probe1=D0\nprobe2=<b>D1</b>\ntotal analog=1\nanalog3=A0\n"},
             {"logic-1-1", std::string(64, '\x03')}},
            ZIP_CM_DEFLATE));
        const QString line = QStringLiteral(
            "アナログチャンネル 1 本（A0）は表示しません（ビューアはロジックチャンネルのみ表示します）。");
        ViewerWindow window;
        window.show();
        QVERIFY(window.openFile(path));
        auto* note = window.findChild<QLabel*>("fileNote");
        QCOMPARE(note->text(), line);
        QCOMPARE(note->textFormat(), Qt::PlainText);
        window.setCapture(knownCapture());
        QVERIFY(window.fileNoteText().isEmpty());

        QSignalSpy opened(&window, &ViewerWindow::fileOpened);
        window.openFileInBackground(path);
        QVERIFY(opened.wait());
        QCOMPARE(window.fileNoteText(), line);
        QCOMPARE(window.channelTable()->item(1, 0)->text(), QStringLiteral("<b>D1</b>"));
    }

#ifdef VANTIX_WITH_DECODING
    // A decoder follows its channel by name into the next capture, is dropped with a note when the
    // capture has no such channel, and says so when the capture samples too slowly for its baud rate.
    void decodersFollowTheirChannelsByNameAcrossCaptures() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        ViewerWindow window;
        auto* panel = window.findChild<DecodingPanel*>();
        auto withNames = [](uint64_t rate, std::vector<std::string> names) {
            LogicCapture c =
                test::captureOf(static_cast<int>(names.size()), 2000, rate, [](int64_t) { return 0xffu; });
            c.names = std::move(names);
            return c;
        };
        window.setCapture(withNames(10'000'000, {"CLK", "TX"}));
        panel->decoders().add({"uart", {{"rx", 1}}, {}});
        panel->decoders().waitIdle();
        QCOMPARE(panel->statusText().contains(QStringLiteral("外した")), false);

        window.setCapture(withNames(10'000'000, {"TX", "X", "Y"}));
        QCOMPARE(panel->decoders().stacks().size(), std::size_t{1});
        QCOMPARE(panel->decoders().stacks()[0][0].channels.at("rx"), 0);
        QVERIFY(panel->dropped().isEmpty());

        window.setCapture(withNames(200'000, {"D0", "D1"}));
        panel->decoders().waitIdle();
        QVERIFY(panel->decoders().stacks().empty());
        QCOMPARE(panel->dropped(), QStringList{QStringLiteral("UART (rx=TX)")});
        QVERIFY(panel->statusText().contains(QStringLiteral("チャンネルがないため外した解析: UART (rx=TX)")));
        QVERIFY(QSettings().value("viewer/decoders").toStringList().isEmpty());

        panel->decoders().add({"uart", {{"rx", 0}}, {}});
        panel->decoders().waitIdle();
        QVERIFY(panel->statusText().contains(
            QStringLiteral("サンプリング周波数 200 kHz では 115200ボーのビットを")));
        QCOMPARE(QSettings().value("viewer/decoderChannels").toStringList(), (QStringList{"D0", "D1"}));

        // The set restored at the next start meets its first capture by name too; a set saved
        // without its names goes by position.
        for (const bool named : {true, false}) {
            QSettings().setValue("viewer/decoders", QStringList{"uart:rx=CH1"});
            QSettings().setValue("viewer/decoderChannels", named ? QStringList{"TX", "CLK"} : QStringList());
            ViewerWindow next;
            auto* restored = next.findChild<DecodingPanel*>();
            next.setCapture(withNames(10'000'000, {"CLK", "TX"}));
            QCOMPARE(restored->decoders().stacks()[0][0].channels.at("rx"), named ? 1 : 0);
            restored->decoders().waitIdle();
        }
        QSettings().clear();
    }

    // 保存 writes the session and, beside it, which channels are hidden, the cursors and the
    // decoders; opening the file brings them back, the decoders by channel name. A damaged side
    // file is named in one line and changes nothing else.
    void savesTheViewBesideTheCaptureAndRestoresIt() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        {
            ViewerWindow window;
            auto* panel = window.findChild<DecodingPanel*>();
            LogicCapture capture = uartCapture("Hi", 2, 1);
            capture.names = {"CLK", "TX"};
            window.setCapture(std::move(capture));
            window.channelTable()->item(0, 0)->setCheckState(Qt::Unchecked);
            window.view()->setCursor(0, 5);
            window.view()->setCursor(1, 120);
            panel->decoders().add({"uart", {{"rx", 1}}, {{"baudrate", int64_t{115200}}}});
            window.SaveDialog = [&] { return path; };
            window.findChild<QAction*>("save")->trigger();
            QVERIFY(QFileInfo::exists(path));
            QCOMPARE(window.filePath(), path);
        }
        QFile side(path + ".vantix-view");
        QVERIFY(side.open(QIODevice::ReadOnly));
        QCOMPARE(side.readAll(),
                 QByteArray("vantix-view 1\nchannel hidden CLK\nchannel shown TX\ncursor A 5\n"
                            "cursor B 120\ndecoder uart:rx=CH2:baudrate=115200\n"));
        side.close();
        QSettings().clear();

        ViewerWindow window;
        auto* panel = window.findChild<DecodingPanel*>();
        QVERIFY(window.openFile(path));
        QVERIFY(!window.view()->channelVisible(0));
        QVERIFY(window.view()->channelVisible(1));
        QCOMPARE(window.view()->cursor(0), std::optional<int64_t>(5));
        QCOMPARE(window.view()->cursor(1), std::optional<int64_t>(120));
        QCOMPARE(panel->decoders().specs(), QStringList{"uart:rx=CH2:baudrate=115200"});

        // The side file of another capture whose TX is the first channel: the decoder follows it.
        QVERIFY(side.open(QIODevice::WriteOnly | QIODevice::Truncate));
        side.write("vantix-view 1\nchannel shown TX\ncursor B 999999\ndecoder uart:rx=CH1\n");
        side.close();
        QVERIFY(window.openFile(path));
        QCOMPARE(panel->decoders().specs(), QStringList{"uart:rx=CH2"});
        QCOMPARE(window.view()->cursor(1), std::nullopt);  // beyond the capture
        QVERIFY(window.fileNoteText().isEmpty());

        for (const QByteArray& damaged : {QByteArray("PK\x03\x04 not mine"), QByteArray("vantix-view 9\n")}) {
            QVERIFY(side.open(QIODevice::WriteOnly | QIODevice::Truncate));
            side.write(damaged);
            side.close();
            QVERIFY(window.openFile(path));
            QVERIFY(window.fileNoteText().startsWith(
                QStringLiteral("表示状態「run.sr.vantix-view」を使えません（")));
            QCOMPARE(panel->decoders().specs(), QStringList{"uart:rx=CH2"});
        }

        // A place that cannot be written: the reason in Japanese, the system's words under 詳細.
        window.SaveDialog = [&] { return dir.filePath("none/run.sr"); };
        window.findChild<QAction*>("save")->trigger();
        auto* box = window.findChild<QMessageBox*>("saveError");
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("「run.sr」に保存できませんでした。"));
        QCOMPARE(
            box->informativeText(),
            QStringLiteral(
                "ファイルに書き込めません（フォルダがないか、書き込む権限がないか、空きがありません）。"));
        QVERIFY(!box->detailedText().isEmpty());
        QSettings().clear();
    }

    // Typing "uart" lists UART first and chooses it, the decoders stacked on it after; a decoder
    // without a channel is refused in Japanese; an empty search lists them all as installed again.
    void decoderDialogListsTheBestMatchFirst() {
        DecoderDialog dialog({"CLK", "TX"});
        QListWidget* list = dialog.decoderList();
        const QString first = list->item(0)->data(Qt::UserRole).toString();
        dialog.searchBox()->setText("uart");
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("uart"));
        QCOMPARE(list->currentItem(), list->item(0));
        QVERIFY(!list->item(1)->isHidden());
        QVERIFY(list->item(1)->text().contains(QStringLiteral("uart に積み重ね")));
        QVERIFY(list->item(list->count() - 1)->isHidden());
        QCOMPARE(dialog.channelBox("tx")->currentText(), QStringLiteral("TX"));
        dialog.channelBox("tx")->setCurrentIndex(0);  // なし
        QVERIFY(!dialog.setup());
        QCOMPARE(dialog.findChild<QLabel*>("problem")->text(),
                 QStringLiteral("チャンネルを 1 つ以上選んでください"));
        dialog.searchBox()->clear();
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), first);
        QVERIFY(!list->item(list->count() - 1)->isHidden());
    }

    // The decoded rows to a CSV or JSON file and to the clipboard, from a right click on a row.
    void exportsAndCopiesTheDecodedRows() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        ViewerWindow window;
        window.resize(1000, 400);
        window.show();
        auto* panel = window.findChild<DecodingPanel*>();
        window.setCapture(uartCapture("Hi"));
        panel->decoders().add(
            {"uart", {{"rx", 0}}, {{"baudrate", int64_t{115200}}, {"format", std::string("ascii")}}});
        QVERIFY(panel->decoders().waitIdle());
        QTemporaryDir dir;
        QCOMPARE(panel->exportAnnotations(dir.filePath("a.json")), QString());
        QFile json(dir.filePath("a.json"));
        QVERIFY(json.open(QIODevice::ReadOnly));
        QVERIFY(json.readAll().contains(
            R"({"decoder":"uart","stack":0,"row":"rx-data","class":"rx-data","start":)"));
        panel->exportDialog = [&] { return dir.filePath("a.csv"); };
        window.findChild<QAction*>("exportAnnotations")->trigger();
        QFile csv(dir.filePath("a.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray table = csv.readAll();
        QVERIFY(table.startsWith("decoder,stack,row,class,start,end,text\n"));
        QVERIFY(table.contains(",H\n") && table.contains(",i\n"));
        QVERIFY(!panel->exportAnnotations(dir.filePath("none/a.csv")).isEmpty());

        // The row of the characters: "H" copied alone, then the row between the cursors.
        const auto& rows = panel->decoders().rows();
        int dataRow = -1;
        const AnnotationSpan* h = nullptr;
        for (int r = 0; r < static_cast<int>(rows.size()) && !h; ++r) {
            for (const AnnotationSpan& span : rows[static_cast<std::size_t>(r)].spans) {
                if (span.texts.front() != QStringLiteral("H")) continue;
                dataRow = r;
                h = &span;
                break;
            }
        }
        QVERIFY(h);
        const AnnotationSpan& first = *h;
        QVERIFY(panel->copyAnnotation(dataRow, first.start + 1));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("H"));
        window.view()->setCursor(0, 0);
        window.view()->setCursor(1, first.end);
        QVERIFY(panel->copyRow(dataRow));
        const QString copied = QApplication::clipboard()->text();
        QVERIFY(copied.startsWith(QStringLiteral("decoder,stack,row,class,start,end,text\n")));
        QVERIFY(copied.contains(QStringLiteral(",H\n")));
        QVERIFY(!copied.contains(QStringLiteral(",i\n")));

        // A right click on a decoded row asks for its menu and leaves cursor B where it was.
        QSignalSpy asked(window.view(), &WaveView::annotationMenuRequested);
        const int y = WaveView::kAxisHeight + window.view()->rowHeight() * (1 + dataRow) + 3;
        QTest::mouseClick(window.view(), Qt::RightButton, Qt::NoModifier,
                          QPoint(WaveView::kNameWidth + 50, y));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.front().at(0).toInt(), dataRow);
        QCOMPARE(window.view()->cursor(1), std::optional<int64_t>(first.end));
        QTRY_VERIFY(window.findChild<QMenu*>("annotationMenu"));
        window.findChild<QMenu*>("annotationMenu")->close();
        QSettings().clear();
    }
#endif
};

// Supplies main with a QApplication. The moc file has to be included after the class, since
// Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(ViewerWindowTest)
#include "test_viewer_window.moc"

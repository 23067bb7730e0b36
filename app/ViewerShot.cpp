// SPDX-License-Identifier: MIT
// Developer aid for the documentation: the viewer on a UART capture from the virtual instrument,
// decoded, with the cursors around one byte and the pointer on a one-bit pulse; saved as PNG.
//   VANTIX_VIRTUAL='clock=step:50ms,uart=1:115200:Hello' vantix-viewer-screenshot OUT.png [byte|message]
// With "message" the view spans the whole first "Hello" instead of one byte. With "stacked", on
//   VANTIX_VIRTUAL='clock=step:50ms,i2c=1:2:100000:0x50:0102'
// it decodes I2C on SCL/SDA with a 24xx EEPROM decoder stacked on it and shows one whole write.
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <cstdio>

#include "app/CommandSub.h"
#include "app/Main.h"
#include "app/ViewerLink.h"
#include "decode/Decoders.h"
#include "session/Locate.h"
#include "viewer/DecodingPanel.h"
#include "viewer/ViewerWindow.h"

using namespace vantix;

namespace {

const viewer::AnnotationSpan* firstOf(const viewer::DecoderSet& set, int cls, int64_t from = 0) {
    for (const auto& row : set.rows()) {
        for (const auto& span : row.spans) {
            if (span.cls == cls && span.start >= from) return &span;
        }
    }
    return nullptr;
}

int fail(const char* what) {
    std::fprintf(stderr, "vantix-viewer-screenshot: %s\n", what);
    return 1;
}

// I2C with 24xx EEPROM stacked on it; the view on the first write from its start to its stop.
int shootStacked(viewer::ViewerWindow& window, const char* out) {
    auto& decoders = window.findChild<viewer::DecodingPanel*>()->decoders();
    decoders.add({"i2c", {{"scl", 0}, {"sda", 1}}, {}});
    decoders.stackOn(0, {"eeprom24xx", {}, {}});
    decoders.waitIdle();
    const decode::DecoderInfo* i2c = decode::findDecoder("i2c");
    const viewer::AnnotationSpan* start = firstOf(decoders, i2c->classIndex("start"));
    const viewer::AnnotationSpan* stop =
        start ? firstOf(decoders, i2c->classIndex("stop"), start->end) : nullptr;
    if (!start || !stop) return fail("no I2C write decoded");
    // Only the bus: the other channels carry the virtual instrument's counters.
    for (int c = 2; c < window.channelTable()->rowCount(); ++c)
        window.channelTable()->item(c, 0)->setCheckState(Qt::Unchecked);
    window.resize(1280, 460);
    window.show();
    viewer::WaveView* view = window.view();
    const int64_t span = stop->end - start->start;
    viewer::Viewport v = view->viewport();
    v.samplesPerPixel = static_cast<double>(span) * 1.1 / view->traceWidth();
    v.first = static_cast<double>(start->start - span / 20);
    view->setViewport(v);
    QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(out))) return fail("cannot save the picture");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) return fail("usage: vantix-viewer-screenshot OUT.png [byte|message|stacked]");
    const bool wholeMessage = argc == 3 && QByteArray(argv[2]) == "message";  // else one byte
    const bool stacked = argc == 3 && QByteArray(argv[2]) == "stacked";
    QApplication::setApplicationName(QStringLiteral("VantixViewerScreenshot"));  // keeps the user's settings
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    const auto plugin = session::virtualPluginPath(session::programFolder());
    if (!plugin) return fail("the virtual instrument is not built");
    session::selectVirtualInstrument(*plugin, "8");  // a 32K-deep analyzer

    app::TMainForm form(app::libraryApi());
    if (stacked) {
        form.sgrSignal->setItem(1, 1, new QTableWidgetItem(QStringLiteral("SCL")));
        form.sgrSignal->setItem(2, 1, new QTableWidgetItem(QStringLiteral("SDA")));
    } else {
        form.sgrSignal->setItem(1, 1, new QTableWidgetItem(QStringLiteral("TX")));
    }
    app::setComboText(form.cmbAnaInterval, QStringLiteral("100nS"));
    form.viewerLink->showViewer();
    form.btnAnaRun->click();
    for (int tick = 0; tick < 2000 && !form.btnAnaRun->isEnabled(); ++tick) form.timCheckEndTimer();
    QCoreApplication::sendPostedEvents();
    viewer::ViewerWindow& window = form.viewerLink->viewer();
    if (!window.waveform()) return fail("no capture");
    if (stacked) {
        const int result = shootStacked(window, argv[1]);
        form.close();
        return result;
    }

    auto& decoders = window.findChild<viewer::DecodingPanel*>()->decoders();
    decoders.add({"uart", {{"tx", 0}}, {{"baudrate", int64_t{115200}}, {"format", std::string("ascii")}}});
    decoders.waitIdle();
    const decode::DecoderInfo* uart = decode::findDecoder("uart");
    // The first "H" and the start bit before it; its fourth data bit is a lone high bit.
    const viewer::AnnotationSpan* start = firstOf(decoders, uart->classIndex("tx-start"));
    const viewer::AnnotationSpan* data = nullptr;
    for (; start; start = firstOf(decoders, uart->classIndex("tx-start"), start->end)) {
        data = firstOf(decoders, uart->classIndex("tx-data"), start->end);
        if (data && data->texts.front() == QStringLiteral("H")) break;
    }
    if (!start || !data) return fail("no H decoded");
    const viewer::AnnotationSpan* bit = firstOf(decoders, uart->classIndex("tx-data-bits"), data->start);
    for (int n = 0; n < 3 && bit; ++n) bit = firstOf(decoders, uart->classIndex("tx-data-bits"), bit->end);
    if (!bit) return fail("no data bits decoded");

    window.resize(1280, 560);
    window.show();
    viewer::WaveView* view = window.view();
    // One byte fills half the width; a message of five fills most of it.
    const int64_t span = (data->end - start->start) * (wholeMessage ? 6 : 2);
    const int64_t from = start->start - span / (wholeMessage ? 24 : 4);
    viewer::Viewport v = view->viewport();
    v.samplesPerPixel = static_cast<double>(span) / view->traceWidth();
    v.first = static_cast<double>(from);
    view->setViewport(v);
    view->setCursor(0, start->start);
    view->setCursor(1, data->end);
    const QPointF at(view->widgetX((bit->start + bit->end) / 2.0),
                     viewer::WaveView::kAxisHeight + view->rowHeight() / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) return fail("cannot save the picture");
    std::printf("%s\n%s\n", qPrintable(window.cursorText()), qPrintable(window.measureText()));
    form.close();
    return 0;
}

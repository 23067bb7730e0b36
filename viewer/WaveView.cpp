// SPDX-License-Identifier: MIT
#include "viewer/WaveView.h"

#include <QFont>
#include <QFontMetricsF>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "capture/Capture.h"
#include "viewer/Measure.h"
#include "viewer/WaveRenderer.h"

namespace vantix::viewer {
namespace {

// Draws a capture as rows of traces beside a column of names, and turns mouse, wheel and key input
// into changes of one viewport. Scrolling and zooming go through setViewport, which clamps the
// result, clears the fitted flag, signals and repaints; resizeEvent later reads that flag to
// choose between refitting and keeping the place. Cursors and the marker are held as sample
// numbers and converted through the viewport at each paint, so they follow pan and zoom. The
// waveform and annotation rows are borrowed pointers. updatePointer keeps the pointer's position,
// which zooming by key and cursor snapping then use.
const QColor kBackground(0x1c, 0x1f, 0x24);
const QColor kNames(0x2a, 0x2e, 0x35);
const QColor kGrid(0x3a, 0x3f, 0x48);
const QColor kText(0xd8, 0xdc, 0xe2);
// Indexed like cursors_: A first, then B.
const QColor kCursorColours[2] = {QColor(0xff, 0xd0, 0x40), QColor(0x40, 0xc8, 0xff)};
const QColor kMarker(0xff, 0x80, 0x30);

constexpr double kWheelStep = 1.25;  // zoom per wheel notch
constexpr double kKeyZoom = 2;
constexpr int kGrabPixels = 4;   // a cursor this close to the pointer is dragged, not placed
constexpr int kClickPixels = 3;  // a drag shorter than this is a click
constexpr int kSnapPixels = 8;

}  // namespace

WaveView::WaveView(QWidget* parent) : QWidget(parent) {
    // Move events must arrive with no button held, or the pointer line and readouts would follow
    // only during drags. Strong focus lets a click or Tab give the widget the keyboard, which
    // keyPressEvent needs.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(400, 200);
}

// Keeps the pointer, so the waveform must outlive its use here, until another call replaces it.
// With keepView the cursors and marker stay at their sample numbers without being checked against
// the new length, so the caller asks for it only where those numbers still fit. The signals go out
// once the state is complete.
void WaveView::setWaveform(const Waveform* wave, std::vector<std::string> names, bool keepView) {
    wave_ = wave;
    names_ = std::move(names);
    const int channels = wave ? wave->channels() : 0;
    // Hidden flags survive a new capture with the same number of channels; another count shows
    // them all again.
    if (static_cast<int>(hidden_.size()) != channels) hidden_.assign(channels, false);
    if (selected_ >= channels) selected_ = 0;
    if (!keepView || !wave) {
        cursors_[0].reset();
        cursors_[1].reset();
        marker_.reset();
        view_ = viewer::fitAll(wave ? wave->size() : 0, traceWidth());
        fitted_ = true;
    } else {
        // The old zoom and left edge are kept, but the total may differ, so the view is clamped
        // again.
        view_.total = wave->size();
        view_ = clamped(view_);
    }
    emit viewChanged();
    emit cursorsChanged();
    update();
}

// Clearing fitted_ makes a later resize keep this zoom instead of refitting the whole capture.
void WaveView::setViewport(const Viewport& view) {
    view_ = clamped(view);
    fitted_ = false;
    emit viewChanged();
    update();
}

void WaveView::fitAll() {
    view_ = viewer::fitAll(view_.total, traceWidth());
    fitted_ = true;
    emit viewChanged();
    update();
}

// Zooms about the pointer, or about the middle of the traces when the pointer is elsewhere, as
// after leaveEvent.
void WaveView::zoomBy(double factor) {
    const double x = pointerX_ ? *pointerX_ : traceWidth() / 2.0;
    setViewport(zoomAround(view_, factor, x));
}

void WaveView::scrollToSample(double first) {
    Viewport v = view_;
    v.first = first;
    setViewport(v);
}

void WaveView::centreOn(int64_t sample) {
    setViewport(centredOn(view_, static_cast<double>(sample)));
}

void WaveView::setChannelVisible(int channel, bool visible) {
    if (channel < 0 || channel >= static_cast<int>(hidden_.size())) return;
    hidden_[channel] = !visible;
    update();
}

bool WaveView::channelVisible(int channel) const {
    return channel >= 0 && channel < static_cast<int>(hidden_.size()) && !hidden_[channel];
}

std::vector<int> WaveView::visibleChannels() const {
    std::vector<int> out;
    for (int c = 0; c < static_cast<int>(hidden_.size()); ++c) {
        if (!hidden_[c]) out.push_back(c);
    }
    return out;
}

// An unchanged or out-of-range channel returns before the signal, so a listener that sets the same
// channel back does not start a loop. The range test also turns away the -1 that Key_Down yields
// when there are no channels.
void WaveView::setSelectedChannel(int channel) {
    if (channel == selected_ || channel < 0 || channel >= static_cast<int>(hidden_.size())) return;
    selected_ = channel;
    emit selectedChannelChanged(channel);
    update();
}

void WaveView::setCursor(int which, std::optional<int64_t> sample) {
    cursors_[which] = sample;
    emit cursorsChanged();
    update();
}

void WaveView::setMarker(std::optional<int64_t> sample) {
    marker_ = sample;
    update();
}

// Borrowed like the waveform: the rows must stay alive until replaced or set to null. Their number
// also changes rowHeight, so the channel rows may be resized.
void WaveView::setAnnotationRows(const std::vector<AnnotationRow>* rows) {
    annotations_ = rows;
    update();
}

int WaveView::annotationRowAt(QPoint at) const {
    if (!annotations_ || !wave_ || at.x() < kNameWidth || at.y() < kAxisHeight) return -1;
    const int row = (at.y() - kAxisHeight) / rowHeight() - static_cast<int>(visibleChannels().size());
    return row >= 0 && row < static_cast<int>(annotations_->size()) ? row : -1;
}

QString WaveView::annotationTextAt(QPoint at) const {
    const int row = annotationRowAt(at);
    if (row < 0) return {};
    const AnnotationSpan* span = spanAt((*annotations_)[row], sampleIndexAtX(view_, at.x() - kNameWidth));
    return span && !span->texts.empty() ? span->texts.front() : QString();
}

bool WaveView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = annotationTextAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        // The event is consumed even without a text, after hiding a tip left from another
        // annotation.
        return true;
    }
    return QWidget::event(event);
}

int WaveView::rowHeight() const {
    const int annotationRows = annotations_ ? static_cast<int>(annotations_->size()) : 0;
    const int rows = std::max<int>(1, static_cast<int>(visibleChannels().size()) + annotationRows);
    // 14 pixels hold a name; more rows than the instrument's channels (a 64-channel file) close up
    // to 8, so that all of them stay in the window's usual height.
    const int fit = (height() - kAxisHeight) / rows;
    return std::clamp(fit, rows > VANTIX_CHANNELS ? 8 : 14, 32);
}

int WaveView::channelAtY(int y) const {
    const auto visible = visibleChannels();
    const int row = (y - kAxisHeight) / rowHeight();
    if (y < kAxisHeight || row >= static_cast<int>(visible.size())) return -1;
    return visible[row];
}

int64_t WaveView::cursorSampleAt(double x) const {
    const double at = sampleAtX(view_, x - kNameWidth);
    auto sample = std::clamp<int64_t>(std::llround(at), 0, view_.total);
    if (snap_ && wave_) {
        const auto radius = static_cast<int64_t>(std::ceil(kSnapPixels * view_.samplesPerPixel));
        const int channel = pointerChannel_ >= 0 ? pointerChannel_ : selected_;
        sample = snapToEdge(*wave_, uint64_t{1} << channel, sample, radius);
    }
    return sample;
}

// Over the names column, or without samples, there is no pointer position, yet the channel is
// still found from the height alone.
void WaveView::updatePointer(QPointF at) {
    if (at.x() >= kNameWidth && wave_ && wave_->size() > 0) {
        pointerX_ = at.x() - kNameWidth;
        pointerSample_ = sampleIndexAtX(view_, *pointerX_);
    } else {
        pointerX_.reset();
        pointerSample_.reset();
    }
    pointerChannel_ = channelAtY(static_cast<int>(at.y()));
    emit pointerMoved();
    update();
}

void WaveView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.fillRect(QRect(0, 0, kNameWidth, height()), kNames);
    if (!wave_ || wave_->size() == 0) return;
    const int rowH = rowHeight();
    const auto visible = visibleChannels();
    const QRect traces(kNameWidth, kAxisHeight, traceWidth(), height() - kAxisHeight);

    // Time axis and its grid.
    p.setPen(kText);
    const QFontMetricsF metrics(p.font(), this);
    const auto labelWidth = [&](const std::string& label) {
        return metrics.horizontalAdvance(QString::fromStdString(label));
    };
    for (const Tick& tick : timeTicks(view_, wave_->capture().sampleRateHz, labelWidth)) {
        const int x = kNameWidth + static_cast<int>(std::lround(tick.x));
        p.setPen(kGrid);
        p.drawLine(x, kAxisHeight - 6, x, height());
        if (tick.label.empty()) continue;
        p.setPen(kText);
        const QString label = QString::fromStdString(tick.label);
        p.drawText(
            QRectF(x + kTickLabelOffset, 0, std::ceil(metrics.horizontalAdvance(label)) + 1, kAxisHeight - 4),
            Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    // Names, the selected channel highlighted; in rows closed up below a line of text, smaller.
    p.save();
    if (rowH < 14) {
        QFont small = p.font();
        small.setPixelSize(rowH);
        p.setFont(small);
    }
    for (std::size_t k = 0; k < visible.size(); ++k) {
        const int c = visible[k];
        const QRect row(0, kAxisHeight + static_cast<int>(k) * rowH, kNameWidth, rowH);
        if (c == selected_) p.fillRect(row, kGrid);
        p.setPen(kText);
        const std::string& name = c < static_cast<int>(names_.size()) ? names_[c] : std::string();
        p.drawText(row.adjusted(6, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(name.empty() ? capture::defaultChannelName(c) : name));
    }
    p.restore();
    p.setClipRect(traces);
    TraceStyle style;
    style.rowHeight = rowH;
    style.padding = std::min(style.padding, rowH / 3);
    paintTraces(p, *wave_, view_, visible, traces, style);
    if (annotations_) {
        const int top = kAxisHeight + static_cast<int>(visible.size()) * rowH;
        paintAnnotationRows(p, *annotations_, view_, QRect(0, top, kNameWidth, height() - top),
                            QRect(kNameWidth, top, traceWidth(), height() - top), rowH);
        p.setClipRect(traces);
    }

    auto line = [&](int64_t sample, const QColor& colour, Qt::PenStyle penStyle, const QString& label) {
        const double x = widgetX(static_cast<double>(sample));
        if (x < kNameWidth - 1 || x > width() + 1) return;
        p.setPen(QPen(colour, 1, penStyle));
        p.drawLine(QPointF(x, kAxisHeight), QPointF(x, height()));
        if (!label.isEmpty()) p.drawText(QPointF(x + 3, kAxisHeight + 12), label);
    };
    if (marker_) line(*marker_, kMarker, Qt::DashLine, QString());
    for (int which = 0; which < 2; ++which) {
        if (cursors_[which])
            line(*cursors_[which], kCursorColours[which], Qt::SolidLine, which == 0 ? "A" : "B");
    }
    // Δt between the cursors, centred between them where it fits, kept inside the traces.
    if (const QString span = cursorSpanText(); !span.isEmpty()) {
        const double a = widgetX(static_cast<double>(*cursors_[0]));
        const double b = widgetX(static_cast<double>(*cursors_[1]));
        const double w = metrics.horizontalAdvance(span) + 8;
        const double x = std::clamp((a + b - w) / 2, static_cast<double>(kNameWidth),
                                    std::max<double>(kNameWidth, width() - w));
        const QRectF box(x, kAxisHeight + 16, w, metrics.height() + 2);
        p.fillRect(box, QColor(0, 0, 0, 170));
        p.setPen(kText);
        p.drawText(box, Qt::AlignCenter, span);
    }
    if (pointerX_) {
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.drawLine(QPointF(kNameWidth + *pointerX_, kAxisHeight), QPointF(kNameWidth + *pointerX_, height()));
    }
}

QString WaveView::cursorSpanText() const {
    if (!wave_ || !cursors_[0] || !cursors_[1]) return {};
    const int64_t samples = std::llabs(*cursors_[1] - *cursors_[0]);
    const uint64_t rate = wave_->capture().sampleRateHz;
    // Without a sample rate there is no time to give, and dividing by it would be meaningless, so
    // the distance is shown in samples.
    if (rate == 0) return QStringLiteral("Δ = %1 サンプル").arg(samples);
    return QStringLiteral("Δt = ") +
           QString::fromStdString(formatSeconds(static_cast<double>(samples) / static_cast<double>(rate)));
}

void WaveView::resizeEvent(QResizeEvent*) {
    if (fitted_) {
        view_ = viewer::fitAll(view_.total, traceWidth());
    } else {
        view_.width = traceWidth();
        view_ = clamped(view_);
    }
    emit viewChanged();
}

void WaveView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per wheel notch; fine devices send fractions, which pow takes as they come.
    // Two notches give 1.25 squared, about 1.56, and one back gives 0.8.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    updatePointer(event->position());
    // Over the names column the zoom is held at the left edge of the traces.
    const double x = std::max(0.0, event->position().x() - kNameWidth);
    setViewport(zoomAround(view_, std::pow(kWheelStep, notches), x));
    event->accept();
}

void WaveView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    pressAt_ = at;
    moved_ = false;
    if (at.x() < kNameWidth) {
        const int channel = channelAtY(static_cast<int>(at.y()));
        if (channel >= 0) setSelectedChannel(channel);
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (const int row = annotationRowAt(at.toPoint()); row >= 0) {
            emit annotationMenuRequested(row, sampleAtWidgetX(at.x()), event->globalPosition().toPoint());
            return;
        }
        setCursor(1, cursorSampleAt(at.x()));
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    for (int which = 0; which < 2; ++which) {
        if (cursors_[which] &&
            std::fabs(widgetX(static_cast<double>(*cursors_[which])) - at.x()) <= kGrabPixels) {
            drag_ = Drag::Cursor;
            dragCursor_ = which;
            return;
        }
    }
    drag_ = Drag::Pan;
    pressView_ = view_;
}

void WaveView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    updatePointer(at);
    // Once set, this stays set until the next press: dragging away and back is still a drag and
    // places no cursor.
    if (std::fabs(at.x() - pressAt_.x()) > kClickPixels) moved_ = true;
    if (drag_ == Drag::Cursor) {
        setCursor(dragCursor_, cursorSampleAt(at.x()));
    } else if (drag_ == Drag::Pan && moved_) {
        setViewport(panPixels(pressView_, pressAt_.x() - at.x()));
    }
}

void WaveView::mouseReleaseEvent(QMouseEvent* event) {
    // A press on a cursor or in the names column never set Drag::Pan, so its release places
    // nothing.
    if (drag_ == Drag::Pan && !moved_ && event->button() == Qt::LeftButton) {
        // A click places cursor A, or B with Shift held.
        setCursor(event->modifiers() & Qt::ShiftModifier ? 1 : 0, cursorSampleAt(event->position().x()));
    }
    drag_ = Drag::None;
}

void WaveView::leaveEvent(QEvent*) {
    pointerX_.reset();
    pointerSample_.reset();
    pointerChannel_ = -1;
    emit pointerMoved();
    update();
}

void WaveView::keyPressEvent(QKeyEvent* event) {
    const int w = traceWidth();
    switch (event->key()) {
        case Qt::Key_Left:
            setViewport(panPixels(view_, -w / 8.0));
            break;
        case Qt::Key_Right:
            setViewport(panPixels(view_, w / 8.0));
            break;
        case Qt::Key_PageUp:
            setViewport(panPixels(view_, -w));
            break;
        case Qt::Key_PageDown:
            setViewport(panPixels(view_, w));
            break;
        case Qt::Key_Home:
            scrollToSample(0);
            break;
        case Qt::Key_End:
            // Asks for a left edge at the very end and leaves it to the clamping in setViewport to
            // settle the view.
            scrollToSample(static_cast<double>(view_.total));
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomBy(kKeyZoom);
            break;
        case Qt::Key_Minus:
            zoomBy(1 / kKeyZoom);
            break;
        case Qt::Key_0:
            fitAll();
            break;
        case Qt::Key_Up:
            setSelectedChannel(std::max(0, selected_ - 1));
            break;
        case Qt::Key_Down:
            setSelectedChannel(std::min(static_cast<int>(hidden_.size()) - 1, selected_ + 1));
            break;
        default:
            // Other keys go to the base class, and returning here skips the accept below, so a
            // parent can still handle them.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

}  // namespace vantix::viewer

// SPDX-License-Identifier: MIT
// The waveform canvas: channel names, the time axis, the traces, two cursors, the search marker
// and the pointer line; zoom by wheel and keys, pan by drag and arrows, cursors by click and drag.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "viewer/AnnotationRows.h"
#include "viewer/Geometry.h"
#include "viewer/Waveform.h"

namespace vantix::viewer {

class WaveView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNameWidth = 96;
    static constexpr int kAxisHeight = 24;

    explicit WaveView(QWidget* parent = nullptr);

    // The waveform shown (owned by the caller, which keeps it until the next call); keepView keeps
    // the zoom, position and cursors, as when a capture of the same length follows another.
    void setWaveform(const Waveform* wave, std::vector<std::string> names, bool keepView);
    const Waveform* waveform() const { return wave_; }

    const Viewport& viewport() const { return view_; }
    void setViewport(const Viewport& view);
    void fitAll();
    void zoomBy(double factor);  // around the pointer when it is over the traces, else the centre
    void scrollToSample(double first);
    void centreOn(int64_t sample);

    void setChannelVisible(int channel, bool visible);
    bool channelVisible(int channel) const;
    std::vector<int> visibleChannels() const;
    int selectedChannel() const { return selected_; }
    void setSelectedChannel(int channel);

    std::optional<int64_t> cursor(int which) const { return cursors_[which]; }
    // "Δt = 50 µs" ("Δ = 50 サンプル" without a rate) between the two cursors, drawn on the traces
    // between them; empty unless both are set.
    QString cursorSpanText() const;
    void setCursor(int which, std::optional<int64_t> sample);
    void setSnapToEdges(bool snap) { snap_ = snap; }
    void setMarker(std::optional<int64_t> sample);
    std::optional<int64_t> marker() const { return marker_; }

    // The pointer's sample and the channel row under it (-1 between rows).
    std::optional<int64_t> pointerSample() const { return pointerSample_; }
    int pointerChannel() const { return pointerChannel_; }

    // Decoded rows drawn under the traces (owned by the caller, which keeps them while shown).
    void setAnnotationRows(const std::vector<AnnotationRow>* rows);
    // The full text of the annotation at a widget position, empty where there is none.
    QString annotationTextAt(QPoint at) const;
    // The decoded row at a widget position over the traces, -1 where there is none.
    int annotationRowAt(QPoint at) const;

    int traceWidth() const { return std::max(1, width() - kNameWidth); }
    int rowHeight() const;
    // Pixel x in the widget of a sample, and the sample at a widget x.
    double widgetX(double sample) const { return kNameWidth + xOfSample(view_, sample); }
    int64_t sampleAtWidgetX(double x) const { return sampleIndexAtX(view_, x - kNameWidth); }

signals:
    void viewChanged();
    void pointerMoved();
    void cursorsChanged();
    void selectedChannelChanged(int channel);
    // A right click on a decoded row (instead of cursor B): the row, the sample and where to show a menu.
    void annotationMenuRequested(int row, int64_t sample, QPoint global);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Drag { None, Pan, Cursor };
    // Cursor position for a widget x: the nearest sample boundary, snapped to an edge if asked.
    int64_t cursorSampleAt(double x) const;
    int channelAtY(int y) const;
    void updatePointer(QPointF at);

    const Waveform* wave_ = nullptr;
    const std::vector<AnnotationRow>* annotations_ = nullptr;
    std::vector<std::string> names_;
    std::vector<bool> hidden_;
    Viewport view_;
    bool fitted_ = true;  // follows the width while nothing zoomed or panned
    int selected_ = 0;
    std::optional<int64_t> cursors_[2];
    std::optional<int64_t> marker_;
    bool snap_ = false;
    std::optional<int64_t> pointerSample_;
    int pointerChannel_ = -1;
    std::optional<double> pointerX_;

    Drag drag_ = Drag::None;
    int dragCursor_ = 0;
    QPointF pressAt_;
    Viewport pressView_;
    bool moved_ = false;
};

}  // namespace vantix::viewer

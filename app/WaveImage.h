// SPDX-License-Identifier: MIT
// imgWave: shows its own bitmap, which DrawWave paints into; repaints need no redraw.
#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace vantix::app {

class WaveImage : public QWidget {
public:
    using QWidget::QWidget;
    QImage picture;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, picture);
    }
};

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
// Developer aid for the documentation: the パターン作成 dialog on an 8-channel, 32,768-word
// address-range generator with a clock, a UART message, a counter and a PRBS; saved as PNG.
//   vantix-pattern-screenshot OUT.png
#include <QApplication>
#include <QPlainTextEdit>
#include <cstdio>

#include "app/PatternDialog.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantix-pattern-screenshot OUT.png\n");
        return 1;
    }
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    vantix::app::PatternDialog dialog({8, 32768, true, "信号発生1"}, true);
    dialog.edtSources->setPlainText(
        "CH1=clock:1MHz\nCH2=uart:115200:Hello\\r\\n\nCH3..CH6=counter:5MHz\nCH7=prbs7:10MHz\nCH8=pulse:2us:"
        "500ns:20us");
    dialog.resize(760, 560);
    dialog.show();
    QCoreApplication::processEvents();
    if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "vantix-pattern-screenshot: cannot save the picture\n");
        return 1;
    }
    return 0;
}

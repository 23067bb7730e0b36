// SPDX-License-Identifier: MIT
// TdlgAboutBox: a bevelled panel with icon, name and version above the OK button.
#include "app/dlgAbout.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace vantix::app {

// Loads the icon from the program's Qt resources and builds a fixed-size dialog around it, which
// centres itself whenever it is shown. Positions are absolute pixels, so a change to one size
// usually means changing its neighbours. The widgets belong to their Qt parents; the dialog's
// pointers only refer to them. QPixmap needs an existing QGuiApplication.
QPixmap programIcon() {
    return QPixmap(QStringLiteral(":/vantix/vantix-icon.png"));
}

TdlgAboutBox::TdlgAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgAboutBox"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setFixedSize(297, 200);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    // Margins of 8 on both sides fill the width: 8 + 281 + 8 = 297. The OK button is centred
    // likewise, 111 + 75 + 111.
    panel->setGeometry(8, 8, 281, 145);
    panel->setFrameShape(QFrame::Box);  // lowered outer, raised inner: an etched edge
    panel->setFrameShadow(QFrame::Sunken);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(24, 24, 32, 32);
    ProgramIcon->setPixmap(programIcon());

    QFont large(QStringLiteral("IPAPGothic"));
    large.setPixelSize(16);
    ProductName = new QLabel(QStringLiteral("Vantixサンプル"), panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setFont(large);
    ProductName->move(80, 16);
    // Comes after setFont so that the label is fitted to the text in the larger font.
    ProductName->adjustSize();
    Version = new QLabel(QStringLiteral("Version 4.50"), panel);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setFont(large);
    Version->move(104, 40);
    Version->adjustSize();

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 164, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TdlgAboutBox::showEvent(QShowEvent* event) {
    // Centred on the screen, not on the main window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Subtracting the dialog's own centre gives its top-left corner: with a screen centre of
        // (960, 540) and a dialog centre of (148, 99) it moves to (812, 441).
        move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
// TdlgAboutBox: the program's name, version and icon.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vantix::app {

// The program's own 32 x 32 icon.
QPixmap programIcon();

class TdlgAboutBox : public QDialog {
public:
    explicit TdlgAboutBox(QWidget* parent = nullptr);

    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
#include "DecodingPanel.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include "DecoderDialog.h"
#include "ViewerWindow.h"

namespace vantix::viewer {
namespace {

const QString kSettingsKey = QStringLiteral("viewer/decoders");

}  // namespace

DecodingPanel::DecodingPanel(ViewerWindow* window) : QObject(window), window_(window), decoders_(this) {
    auto* tools = window->addToolBar(QStringLiteral("プロトコル解析"));
    tools->setObjectName("decodeTools");
    tools->addAction(QStringLiteral("プロトコル解析…"), this, &DecodingPanel::addDecoder)
        ->setObjectName("addDecoder");
    removeMenu_ = new QMenu(window);
    auto* remove = new QToolButton(tools);
    remove->setObjectName("removeDecoder");
    remove->setText(QStringLiteral("解析を削除"));
    remove->setMenu(removeMenu_);
    remove->setPopupMode(QToolButton::InstantPopup);
    tools->addWidget(remove);
    status_ = new QLabel(window);
    status_->setObjectName("decodeStatus");
    window->statusBar()->addPermanentWidget(status_);

    window->view()->setAnnotationRows(&decoders_.rows());
    connect(window, &ViewerWindow::captureReplacing, this, [this] { decoders_.stop(); });
    connect(window, &ViewerWindow::captureShown, this,
            [this] { decoders_.setCapture(&window_->waveform()->capture()); });
    connect(&decoders_, &DecoderSet::progress, this, [this](int percent) {
        percent_ = percent;
        status_->setText(statusText());
    });
    connect(&decoders_, &DecoderSet::finished, this, [this] {
        percent_ = -1;
        status_->setText(statusText());
        window_->view()->update();
    });
    connect(removeMenu_, &QMenu::aboutToShow, this, &DecodingPanel::fillRemoveMenu);

    decoders_.restore(QSettings().value(kSettingsKey).toStringList());
}

QString DecodingPanel::statusText() const {
    if (decoders_.busy()) return QStringLiteral("解析中 %1 %").arg(std::max(percent_, 0));
    return decoders_.errors().join(QStringLiteral("  "));
}

bool DecodingPanel::addDecoder() {
    std::vector<std::string> names;
    for (int row = 0; row < window_->channelTable()->rowCount(); ++row)
        names.push_back(window_->channelTable()->item(row, 0)->text().toStdString());
    DecoderDialog dialog(names, window_);
    dialog.setObjectName("decoderDialog");
    if (!(runDialog ? runDialog(dialog) : dialog.exec() == QDialog::Accepted)) return false;
    const auto setup = dialog.setup();
    if (!setup) return false;
    decoders_.add(*setup);
    save();
    return true;
}

void DecodingPanel::fillRemoveMenu() {
    removeMenu_->clear();
    for (int i = 0; i < static_cast<int>(decoders_.setups().size()); ++i) {
        removeMenu_->addAction(decoders_.title(i), this, [this, i] {
            decoders_.remove(i);
            save();
        });
    }
    if (decoders_.setups().empty()) removeMenu_->addAction(QStringLiteral("(解析なし)"))->setEnabled(false);
}

void DecodingPanel::save() const {
    QSettings().setValue(kSettingsKey, decoders_.specs());
}

}  // namespace vantix::viewer

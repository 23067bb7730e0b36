// SPDX-License-Identifier: MIT
#include "viewer/DecodingPanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QSettings>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include "capture/Capture.h"
#include "decode/Spec.h"
#include "viewer/AnnotationExport.h"
#include "viewer/DecoderDialog.h"
#include "viewer/ShortCapture.h"
#include "viewer/Stacks.h"
#include "viewer/ViewerWindow.h"

namespace vantix::viewer {
namespace {

const QString kSettingsKey = QStringLiteral("viewer/decoders");
// The channel names the saved set was on, so it meets the next start's first capture by name.
const QString kChannelsKey = QStringLiteral("viewer/decoderChannels");

QString decoderName(const std::string& id) {
    const decode::DecoderInfo* info = decode::findDecoder(id);
    return QString::fromStdString(info ? info->name : id);
}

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
    tools->addAction(QStringLiteral("注釈を保存…"), this, &DecodingPanel::exportDialogRun)
        ->setObjectName("exportAnnotations");
    status_ = window->addNoteLine("decodeStatus");

    window->view()->setAnnotationRows(&decoders_.rows());
    connect(window, &ViewerWindow::captureReplacing, this, [this] { decoders_.stop(); });
    connect(window, &ViewerWindow::captureShown, this, [this] {
        carryOver();
        decoders_.setCapture(&window_->waveform()->capture());
        showStatus();
    });
    connect(&decoders_, &DecoderSet::progress, this, [this](int percent) {
        percent_ = percent;
        showStatus();
    });
    connect(&decoders_, &DecoderSet::finished, this, [this] {
        percent_ = -1;
        showStatus();
        window_->view()->update();
    });
    connect(removeMenu_, &QMenu::aboutToShow, this, &DecodingPanel::fillRemoveMenu);
    connect(window->view(), &WaveView::annotationMenuRequested, this, &DecodingPanel::showRowMenu);
    window->decoderSpecs = [this] {
        std::vector<std::string> specs;
        for (const QString& spec : decoders_.specs()) specs.push_back(spec.toStdString());
        return specs;
    };
    window->restoreDecoders = [this](const ViewState& state) { restoreState(state); };

    const QSettings settings;
    for (const QString& name : settings.value(kChannelsKey).toStringList())
        names_.push_back(name.toStdString());
    decoders_.restore(settings.value(kSettingsKey).toStringList());
}

QString DecodingPanel::statusText() const {
    if (decoders_.busy()) return QStringLiteral("解析中 %1 %").arg(std::max(percent_, 0));
    QStringList lines;
    const Waveform* wave = window_->waveform();
    for (const DecoderSet::Failure& failure : decoders_.failures()) {
        // The library's reason is English: it goes to the line's tooltip, and here in Japanese what
        // it comes to. A capture without a rate is the one failure the viewer can name.
        if (wave && wave->capture().sampleRateHz == 0 &&
            failure.reason.contains(QStringLiteral("sample rate")))
            lines << QStringLiteral("サンプリング周波数のない測定では %1 を解析できません。")
                         .arg(failure.stack);
        else
            lines << QStringLiteral("%1 を解析できませんでした（ポインタを置くと理由を表示します）。")
                         .arg(failure.stack);
    }
    if (const QString hint = shortCaptureText(); !hint.isEmpty()) lines << hint;
    if (const QString hint = coarseSamplingText(); !hint.isEmpty()) lines << hint;
    if (!dropped_.isEmpty())
        lines
            << QStringLiteral("チャンネルがないため外した解析: %1").arg(dropped_.join(QStringLiteral("、")));
    return lines.join(QStringLiteral("  "));
}

void DecodingPanel::showStatus() {
    ViewerWindow::setNote(status_, statusText());
    QStringList reasons;
    for (const DecoderSet::Failure& failure : decoders_.failures())
        reasons << failure.stack + QStringLiteral(": ") + failure.reason;
    status_->setToolTip(reasons.join(QLatin1Char('\n')));
}

QString DecodingPanel::coarseSamplingText() const {
    const Waveform* wave = window_->waveform();
    // The fastest rate has the fewest samples a bit: at 1 MHz a bit takes about 104 samples at
    // 9600 baud but under 9 at 115200.
    const auto baud = fastestBaudRate(decoders_.stacks());
    if (!wave || !baud) return {};
    return QString::fromStdString(coarseSamplingHint(wave->capture().sampleRateHz, *baud));
}

void DecodingPanel::carryOver() {
    const std::vector<std::string>& to = window_->channelNames();
    // Before the first capture there are no old names to match, so restored stacks are kept as
    // they are.
    if (names_.empty() || names_ == to) {
        names_ = to;
        return;
    }
    // Qualified because the member function of the same name hides the free one.
    CarriedStacks carried = viewer::carryOver(decoders_.stacks(), names_, to);
    names_ = to;
    dropped_.clear();
    for (const std::string& title : carried.dropped) dropped_ << QString::fromStdString(title);
    // names_ and dropped_ are set before this call because it can emit finished() at once, and the
    // status text lists dropped_.
    decoders_.replace(std::move(carried.kept));
    save();
}

QString DecodingPanel::shortCaptureText() const {
    const Waveform* wave = window_->waveform();
    // The slowest rate needs the longest capture: a bit lasts about 104 µs at 9600 baud against
    // 8.7 µs at 115200. A sample rate of zero gives no hint, as the sample period could not be
    // worked out.
    const auto baud = slowestBaudRate(decoders_.stacks());
    if (!wave || !baud || wave->capture().sampleRateHz == 0) return {};
    std::optional<SampleInterval> slowest;
    if (window_->slowestIntervalSeconds() > 0)
        slowest =
            SampleInterval{window_->slowestIntervalSeconds(), window_->slowestIntervalText().toStdString()};
    return QString::fromStdString(shortCaptureHint(
        wave->size(), 1.0 / static_cast<double>(wave->capture().sampleRateHz), *baud, slowest));
}

bool DecodingPanel::addDecoder() {
    std::vector<std::string> names;
    for (int row = 0; row < window_->channelTable()->rowCount(); ++row)
        names.push_back(window_->channelTable()->item(row, 0)->text().toStdString());
    DecoderDialog dialog(names, decoders_.stacks(), window_);
    dialog.setObjectName("decoderDialog");
    // exec() is used only when runDialog is not set.
    if (!(runDialog ? runDialog(dialog) : dialog.exec() == QDialog::Accepted)) return false;
    const auto setup = dialog.setup();
    if (!setup) return false;
    // Cleared before the set changes, so the status text written by the new run no longer names
    // the decoders dropped earlier.
    dropped_.clear();
    if (const auto stack = dialog.stackTarget()) {
        decoders_.stackOn(*stack, *setup);
    } else {
        decoders_.add(*setup);
    }
    save();
    return true;
}

void DecodingPanel::fillRemoveMenu() {
    // Rebuilt each time it opens, because the actions hold plain indices that are right only for
    // the set as it is now.
    removeMenu_->clear();
    const auto& stacks = decoders_.stacks();
    for (int s = 0; s < static_cast<int>(stacks.size()); ++s) {
        const int levels = static_cast<int>(stacks[static_cast<std::size_t>(s)].size());
        for (int level = 0; level < levels; ++level) {
            QString text = decoders_.title(s, level);
            // A stack is one line: what sits on a removed decoder has nothing left to read.
            if (level + 1 < levels) {
                QStringList above;
                // For a stack of two, the entry of the lower decoder names the upper one as going
                // too; the upper one's own entry has no such note.
                for (int l = level + 1; l < levels; ++l)
                    above << decoderName(stacks[static_cast<std::size_t>(s)][static_cast<std::size_t>(l)].id);
                text += QStringLiteral("（積み重ねた %1 も削除）").arg(above.join(QStringLiteral("、")));
            }
            removeMenu_->addAction(text, this, [this, s, level] {
                decoders_.remove(s, level);
                save();
            });
        }
    }
    if (stacks.empty()) removeMenu_->addAction(QStringLiteral("(解析なし)"))->setEnabled(false);
}

void DecodingPanel::restoreState(const ViewState& state) {
    std::vector<decode::Stack> stacks;
    for (const std::string& spec : state.decoders) {
        std::string error;
        // A decoder no longer installed, or a damaged line, is left out.
        auto stack = decode::parseStack(spec, {}, capture::kMaxLogicChannels, &error);
        if (stack && !stack->empty()) stacks.push_back(std::move(*stack));
    }
    std::vector<std::string> to;
    for (const std::string& name : window_->channelNames()) to.push_back(viewStateName(name));
    CarriedStacks carried = viewer::carryOver(stacks, state.channels, to);
    names_ = window_->channelNames();
    dropped_.clear();
    for (const std::string& title : carried.dropped) dropped_ << QString::fromStdString(title);
    decoders_.replace(std::move(carried.kept));
    showStatus();
    save();
}

QString DecodingPanel::exportAnnotations(const QString& path) const {
    const bool json = QFileInfo(path).suffix().compare(QStringLiteral("json"), Qt::CaseInsensitive) == 0;
    const std::string text =
        json ? annotationsJson(decoders_.results()) : annotationsCsv(decoders_.results());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        return file.errorString();
    return {};
}

void DecodingPanel::exportDialogRun() {
    QString path;
    if (exportDialog) {
        path = exportDialog();
    } else {
        QString filter;
        path = QFileDialog::getSaveFileName(window_, QStringLiteral("注釈を保存"), QString(),
                                            QStringLiteral("CSV (*.csv);;JSON Lines (*.json)"), &filter);
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path +=
                filter.startsWith(QStringLiteral("JSON")) ? QStringLiteral(".json") : QStringLiteral(".csv");
    }
    if (path.isEmpty()) return;
    const QString reason = exportAnnotations(path);
    if (reason.isEmpty()) return;
    window_->showWriteError(
        QStringLiteral("「%1」に注釈を保存できませんでした。").arg(QFileInfo(path).fileName()), reason,
        "exportError");
}

bool DecodingPanel::copyAnnotation(int row, int64_t sample) const {
    const auto& rows = decoders_.rows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return false;
    const AnnotationSpan* span = spanAt(rows[static_cast<std::size_t>(row)], sample);
    if (!span || span->texts.empty()) return false;
    QApplication::clipboard()->setText(span->texts.front());
    return true;
}

bool DecodingPanel::copyRow(int row) const {
    const auto& rows = decoders_.rows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return false;
    const AnnotationRow& r = rows[static_cast<std::size_t>(row)];
    AnnotationPick pick{r.stack, r.decoder, r.row};
    const auto a = window_->view()->cursor(0), b = window_->view()->cursor(1);
    if (a && b) {
        pick.first = std::min(*a, *b);
        pick.end = std::max(*a, *b);
    }
    QApplication::clipboard()->setText(QString::fromStdString(annotationsCsv(decoders_.results(), pick)));
    return true;
}

void DecodingPanel::showRowMenu(int row, int64_t sample, QPoint global) {
    auto* menu = new QMenu(window_);
    menu->setObjectName("annotationMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto& rows = decoders_.rows();
    const bool onSpan = row >= 0 && row < static_cast<int>(rows.size()) &&
                        spanAt(rows[static_cast<std::size_t>(row)], sample) != nullptr;
    menu->addAction(QStringLiteral("注釈をコピー"), this,
                    [this, row, sample] { copyAnnotation(row, sample); })
        ->setEnabled(onSpan);
    const auto a = window_->view()->cursor(0), b = window_->view()->cursor(1);
    menu->addAction(a && b ? QStringLiteral("この行のカーソル間の注釈をコピー (CSV)")
                           : QStringLiteral("この行の注釈をコピー (CSV)"),
                    this, [this, row] { copyRow(row); });
    menu->popup(global);
}

void DecodingPanel::save() const {
    QSettings settings;
    settings.setValue(kSettingsKey, decoders_.specs());
    QStringList names;
    for (const std::string& name : names_) names << QString::fromStdString(name);
    settings.setValue(kChannelsKey, names);
}

}  // namespace vantix::viewer

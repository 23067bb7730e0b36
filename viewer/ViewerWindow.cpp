// SPDX-License-Identifier: MIT
#include "viewer/ViewerWindow.h"

#include <algorithm>

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "capture/Capture.h"
#include "export/CaptureExport.h"
#include "export/SigrokSessionReader.h"
#include "viewer/FileLoad.h"
#ifdef VANTIX_WITH_DECODING
#include "viewer/DecodingPanel.h"
#endif

namespace vantix::viewer {
namespace {

// Builds the waveform window: the trace view with its scroll bar, a channel table that doubles as
// the search form, a measurement dock and status readouts. A file comes from the dialog, a drop or
// a direct call; background reads run on one worker thread and return through a queued call to the
// window's thread. Each successful load ends in showWaveform, which swaps the capture, resets the
// search and refreshes the displays. From then on the view's signals drive the scroll bar, the
// readouts and the measurements. The window owns the waveform and hands the view a plain pointer,
// so the order of the swap matters.
const QString kTitle = QStringLiteral("波形ビューア");

// The search column's choices, in this order.
enum Choice { Any, Low, High, Rising, Falling, Either };
// Indexed like Choice, because the combo box index is compared with the enumerators directly; a
// change to one order needs the same change in the other. The strings are read as UTF-8.
const char* const kChoices[] = {"任意", "0", "1", "立ち上がり", "立ち下がり", "両エッジ"};

}  // namespace

const char* const kOpenFilters =
    "測定データ (*.sr *.vcd *.csv);;sigrok セッション (*.sr);;VCD (*.vcd);;CSV (*.csv);;すべてのファイル (*)";

namespace {

// More matches than this are not listed; the count says so.
constexpr std::size_t kMaxMatches = 10'000'000;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The one local file of a drag; empty for anything else (text, several files, a web address).
QString droppedFile(const QMimeData* data) {
    // Exactly one URL counts, so a drop of several files is refused as a whole instead of opening
    // the first.
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl& url = data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QString seconds(uint64_t rate, int64_t samples) {
    // samplePeriod gives 0 for an unknown rate, which would print each time as zero; the dash says
    // unknown. At 1 MHz, 1500 samples come out as 1.5 ms.
    if (rate == 0) return QStringLiteral("—");
    return text(formatSeconds(static_cast<double>(samples) * samplePeriod(rate)));
}

// A span as a time, or in samples where the capture has no rate.
QString duration(uint64_t rate, int64_t samples) {
    return rate > 0 ? seconds(rate, samples) : QStringLiteral("%1 サンプル").arg(samples);
}

}  // namespace

ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(kTitle);
    resize(1200, 700);
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new WaveView(central);
    scroll_ = new QScrollBar(Qt::Horizontal, central);
    layout->addWidget(view_, 1);
    layout->addWidget(scroll_);

    auto* searchBar = new QHBoxLayout;
    searchBar->setContentsMargins(6, 4, 6, 4);
    auto* searchButton = new QPushButton(QStringLiteral("検索"), central);
    auto* previousButton = new QPushButton(QStringLiteral("前へ"), central);
    auto* nextButton = new QPushButton(QStringLiteral("次へ"), central);
    searchButton->setObjectName("search");
    previousButton->setObjectName("previousMatch");
    nextButton->setObjectName("nextMatch");
    searchLabel_ = new QLabel(central);
    searchBar->addWidget(new QLabel(QStringLiteral("検索条件はチャンネル表で指定します"), central));
    searchBar->addWidget(searchButton);
    searchBar->addWidget(previousButton);
    searchBar->addWidget(nextButton);
    searchBar->addWidget(searchLabel_, 1);
    layout->addLayout(searchBar);
    notes_ = new QVBoxLayout;
    notes_->setContentsMargins(0, 0, 0, 0);  // none while no note is shown
    notes_->setSpacing(0);
    layout->addLayout(notes_);
    setCentralWidget(central);

    channels_ = new QTableWidget(0, 2, this);
    channels_->setHorizontalHeaderLabels({QStringLiteral("表示"), QStringLiteral("検索条件")});
    channels_->horizontalHeader()->setStretchLastSection(true);
    channels_->verticalHeader()->hide();
    channels_->setSelectionMode(QAbstractItemView::SingleSelection);
    channels_->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* dock = new QDockWidget(QStringLiteral("チャンネル"), this);
    dock->setObjectName("channels");
    dock->setWidget(channels_);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::LeftDockWidgetArea, dock);

    measurements_ = new QTableWidget(0, 7, this);
    measurements_->setObjectName("measurements");
    measurements_->setHorizontalHeaderLabels(
        {QStringLiteral("チャンネル"), QStringLiteral("エッジ数"), QStringLiteral("周波数"),
         QStringLiteral("周期 最小/平均/最大"), QStringLiteral("デューティ比"),
         QStringLiteral("ハイ幅 最小/平均/最大"), QStringLiteral("ロー幅 最小/平均/最大")});
    measurements_->verticalHeader()->hide();
    measurements_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    measureDock_ = new QDockWidget(QStringLiteral("測定"), this);
    measureDock_->setObjectName("measureDock");
    measureDock_->setWidget(measurements_);
    measureDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                              QDockWidget::DockWidgetClosable);
    addDockWidget(Qt::BottomDockWidgetArea, measureDock_);
    measureDock_->hide();

    auto* tools = addToolBar(QStringLiteral("表示"));
    tools->setObjectName("viewTools");
    tools->addAction(QStringLiteral("開く…"), QKeySequence::Open, this, &ViewerWindow::openDialog)
        ->setObjectName("open");
    tools->addAction(QStringLiteral("保存…"), QKeySequence::Save, this, &ViewerWindow::saveDialog)
        ->setObjectName("save");
    tools->addSeparator();
    tools->addAction(QStringLiteral("全体表示"), this, [this] { view_->fitAll(); })->setObjectName("fitAll");
    tools->addAction(QStringLiteral("拡大"), this, [this] { view_->zoomBy(2); })->setObjectName("zoomIn");
    tools->addAction(QStringLiteral("縮小"), this, [this] { view_->zoomBy(0.5); })->setObjectName("zoomOut");
    tools->addSeparator();
    tools
        ->addAction(QStringLiteral("前のエッジ"), QKeySequence(Qt::CTRL | Qt::Key_Left), this,
                    [this] { stepEdge(-1); })
        ->setObjectName("previousEdge");
    tools
        ->addAction(QStringLiteral("次のエッジ"), QKeySequence(Qt::CTRL | Qt::Key_Right), this,
                    [this] { stepEdge(1); })
        ->setObjectName("nextEdge");
    // Not the dock's own toggle action: that one takes the dock's title, which names the range.
    QAction* measure = tools->addAction(QStringLiteral("測定"));
    measure->setObjectName("measure");
    measure->setCheckable(true);
    connect(measure, &QAction::toggled, measureDock_, &QDockWidget::setVisible);
    // The dock, not the window: the dock hides while the window's base class destroys it.
    connect(measureDock_, &QDockWidget::visibilityChanged, measure,
            [dock = measureDock_, measure] { measure->setChecked(!dock->isHidden()); });
    snapAction_ = tools->addAction(QStringLiteral("エッジに吸着"));
    snapAction_->setObjectName("snap");
    snapAction_->setCheckable(true);
    connect(snapAction_, &QAction::toggled, view_, &WaveView::setSnapToEdges);

    pointerLabel_ = new QLabel(this);
    cursorLabel_ = new QLabel(this);
    measureLabel_ = new QLabel(this);
    statusBar()->addWidget(pointerLabel_);
    statusBar()->addWidget(cursorLabel_);
    statusBar()->addWidget(measureLabel_, 1);
    fileNote_ = addNoteLine("fileNote");

    connect(view_, &WaveView::viewChanged, this, [this] {
        updateScrollBar();
        updateReadouts();
    });
    connect(view_, &WaveView::pointerMoved, this, &ViewerWindow::updateReadouts);
    connect(view_, &WaveView::cursorsChanged, this, &ViewerWindow::updateReadouts);
    connect(view_, &WaveView::cursorsChanged, this, &ViewerWindow::updateMeasurements);
    connect(measureDock_, &QDockWidget::visibilityChanged, this, &ViewerWindow::updateMeasurements);
    connect(view_, &WaveView::selectedChannelChanged, this, [this](int channel) {
        if (channels_->currentRow() != channel) channels_->selectRow(channel);
    });
    connect(channels_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0) view_->setSelectedChannel(row);
    });
    connect(channels_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0) view_->setChannelVisible(item->row(), item->checkState() == Qt::Checked);
    });
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        if (!updatingScroll_)
            view_->scrollToSample(static_cast<double>(value) * static_cast<double>(scrollScale_));
    });
    connect(searchButton, &QPushButton::clicked, this, &ViewerWindow::runSearch);
    connect(previousButton, &QPushButton::clicked, this, [this] { stepMatch(-1); });
    connect(nextButton, &QPushButton::clicked, this, [this] { stepMatch(1); });
#ifdef VANTIX_WITH_DECODING
    new DecodingPanel(this);
#endif
    updateReadouts();
}

// Takes the window down in order: no more measuring, the worker ended, then the readers of the
// capture told to let go while the members still exist.
ViewerWindow::~ViewerWindow() {
    // The dock is hidden as the window goes, after the capture has: nothing to measure then.
    disconnect(measureDock_, nullptr, this, nullptr);
    cancelLoading();
    // The worker uses this, and destroying a joinable std::thread terminates the program. The wait
    // can last as long as the rest of the read.
    if (loader_.joinable()) loader_.join();
    emit captureReplacing();  // whatever reads the capture lets go of it before it goes
}

void ViewerWindow::setCapture(capture::LogicCapture capture, std::vector<std::string> names) {
    setNote(fileNote_, QString());
    filePath_.clear();
    showWaveform(std::make_unique<Waveform>(std::move(capture)), std::move(names), false);
}

void ViewerWindow::showWaveform(std::unique_ptr<Waveform> next, std::vector<std::string> names,
                                bool fromFile) {
    const capture::LogicCapture& capture = next->capture();
    const bool keep = wave_ && wave_->size() == capture.sampleCount && wave_->channels() == capture.channels;
    for (int c = 0; c < capture.channels; ++c) {
        if (c >= static_cast<int>(names.size())) names.emplace_back();
        if (names[c].empty() && c < static_cast<int>(capture.names.size())) names[c] = capture.names[c];
        if (names[c].empty()) names[c] = capture::defaultChannelName(c);
    }
    names.resize(static_cast<std::size_t>(std::max(capture.channels, 0)));
    // The instrument's channels stay where they are whatever the grid calls them; a file's are
    // other signals, hidden only where one of the same name was.
    std::vector<std::string> hiddenNames;
    for (int c = 0; fromFile && c < static_cast<int>(names_.size()); ++c) {
        if (!view_->channelVisible(c)) hiddenNames.push_back(names_[static_cast<std::size_t>(c)]);
    }
    emit captureReplacing();
    view_->setWaveform(next.get(), names, keep);
    for (int c = 0; fromFile && c < static_cast<int>(names.size()); ++c) {
        view_->setChannelVisible(c, std::find(hiddenNames.begin(), hiddenNames.end(),
                                              names[static_cast<std::size_t>(c)]) == hiddenNames.end());
    }
    wave_ = std::move(next);
    const bool sameNames = keep && names == names_;
    names_ = std::move(names);
    if (!sameNames) fillChannelTable();
    matches_.clear();
    currentMatch_ = -1;
    searched_ = false;
    view_->setMarker(std::nullopt);
    updateScrollBar();
    updateReadouts();
    updateMeasurements();
    emit captureShown();
}

void ViewerWindow::setSlowestInterval(double seconds, const QString& text) {
    slowestSeconds_ = seconds;
    slowestText_ = text;
}

void ViewerWindow::showOpenError(const QString& path, int fault, const std::string& reason, bool textFile) {
    auto* box = new QMessageBox(QMessageBox::Warning, kTitle,
                                QStringLiteral("「%1」を開けませんでした。").arg(QFileInfo(path).fileName()),
                                QMessageBox::Ok, this);
    box->setObjectName("openError");
    switch (static_cast<exporter::SessionFault>(fault)) {
        case exporter::SessionFault::Unreadable:
            box->setInformativeText(QStringLiteral("ファイルを読めません（ないか、読む権限がありません）。"));
            break;
        case exporter::SessionFault::TooLarge:
            box->setInformativeText(QStringLiteral("サンプルがこのコンピュータのメモリに収まりません。"));
            break;
        default:
            box->setInformativeText(
                textFile ? QStringLiteral("VCD または CSV として読めません（形式が違うか、壊れています）。")
                         : QStringLiteral(
                               "sigrok セッション (バージョン 2) のファイルではないか、壊れています。"));
            break;
    }
    box->setDetailedText(text(reason));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool ViewerWindow::openFile(const QString& path) {
    LoadedFile file = loadCaptureFile(path.toStdString());
    if (!file.capture) {
        showOpenError(path, static_cast<int>(file.fault), file.reason, file.text);
        return false;
    }
    showFile(path, std::make_unique<Waveform>(std::move(*file.capture)), text(leftOutText(file)));
    return true;
}

void ViewerWindow::showFile(const QString& path, std::unique_ptr<Waveform> wave, const QString& note) {
    showWaveform(std::move(wave), {}, true);
    setNote(fileNote_, note);
    filePath_ = path;
    setWindowTitle(kTitle + QStringLiteral(" — ") + QFileInfo(path).fileName());
    loadViewState(path);
}

void ViewerWindow::loadViewState(const QString& path) {
    QFile file(QString::fromStdString(viewStatePath(path.toStdString())));
    if (!file.exists()) return;
    std::string reason;
    std::optional<ViewState> state;
    if (!file.open(QIODevice::ReadOnly)) {
        reason = "読めません";
    } else if (file.size() > static_cast<qint64>(kViewStateMaxBytes)) {
        reason = "ファイルが大きすぎます";
    } else {
        state = parseViewState(file.read(kViewStateMaxBytes).toStdString(), &reason);
    }
    if (!state) {
        const QString line = QStringLiteral("表示状態「%1」を使えません（%2）。")
                                 .arg(QFileInfo(file.fileName()).fileName(), text(reason));
        setNote(fileNote_,
                fileNote_->text().isEmpty() ? line : fileNote_->text() + QStringLiteral("  ") + line);
        return;
    }
    applyViewState(*state);
}

ViewState ViewerWindow::viewState() const {
    ViewState state;
    state.channels = names_;
    for (int c = 0; c < static_cast<int>(names_.size()); ++c)
        state.hidden.push_back(!view_->channelVisible(c));
    state.cursors[0] = view_->cursor(0);
    state.cursors[1] = view_->cursor(1);
    if (decoderSpecs) state.decoders = decoderSpecs();
    return state;
}

void ViewerWindow::applyViewState(const ViewState& state) {
    if (!wave_) return;
    for (std::size_t s = 0; s < state.channels.size() && s < state.hidden.size(); ++s) {
        for (int c = 0; c < static_cast<int>(names_.size()); ++c) {
            if (viewStateName(names_[static_cast<std::size_t>(c)]) != state.channels[s]) continue;
            channels_->item(c, 0)->setCheckState(state.hidden[s] ? Qt::Unchecked : Qt::Checked);
            break;
        }
    }
    for (int which = 0; which < 2; ++which) {
        const auto& at = state.cursors[which];
        view_->setCursor(which, at && *at <= wave_->size() ? at : std::nullopt);
    }
    if (restoreDecoders) restoreDecoders(state);
}

QString ViewerWindow::saveWithViewState(const QString& path) {
    if (!wave_) return QStringLiteral("表示中の測定がありません");
    if (filePath_.isEmpty() || QFileInfo(path) != QFileInfo(filePath_)) {
        const capture::LogicCapture& c = wave_->capture();
        const auto written =
            exporter::writeCapture(QFile::encodeName(path).toStdString(), exporter::Format::Sigrok,
                                   exporter::packedCapture(c.data.data(), c.unitSize, c.sampleCount,
                                                           c.channels, c.sampleRateHz, names_));
        if (!written.empty()) return QString::fromLocal8Bit(written);
    }
    QSaveFile side(QString::fromStdString(viewStatePath(path.toStdString())));
    const std::string state = formatViewState(viewState());
    if (!side.open(QIODevice::WriteOnly) ||
        side.write(state.data(), static_cast<qint64>(state.size())) != static_cast<qint64>(state.size()) ||
        !side.commit())
        return side.errorString();
    filePath_ = path;  // the capture shown is now that file's
    setWindowTitle(kTitle + QStringLiteral(" — ") + QFileInfo(path).fileName());
    return {};
}

void ViewerWindow::saveDialog() {
    if (!wave_) return;
    QString path;
    if (SaveDialog) {
        path = SaveDialog();
    } else {
        // A VCD or CSV shown is offered as the session of the same name, which is what is written.
        QString proposed = filePath_;
        if (const QFileInfo shown(filePath_); !filePath_.isEmpty() && shown.suffix().toLower() != "sr")
            proposed = shown.dir().filePath(shown.completeBaseName() + QStringLiteral(".sr"));
        path = QFileDialog::getSaveFileName(this, QStringLiteral("保存"), proposed,
                                            QStringLiteral("sigrok セッション (*.sr)"));
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".sr");
    }
    if (path.isEmpty()) return;
    const QString reason = saveWithViewState(path);
    if (reason.isEmpty()) {
        statusBar()->showMessage(
            QStringLiteral("「%1」に表示状態とともに保存しました。").arg(QFileInfo(path).fileName()), 5000);
        return;
    }
    showWriteError(QStringLiteral("「%1」に保存できませんでした。").arg(QFileInfo(path).fileName()), reason,
                   "saveError");
}

void ViewerWindow::showWriteError(const QString& text, const QString& reason, const QString& objectName) {
    auto* box = new QMessageBox(QMessageBox::Warning, kTitle, text, QMessageBox::Ok, this);
    box->setObjectName(objectName);
    // The writer's own words (the system's, in English) only under 詳細.
    box->setInformativeText(QStringLiteral(
        "ファイルに書き込めません（フォルダがないか、書き込む権限がないか、空きがありません）。"));
    box->setDetailedText(reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QLabel* ViewerWindow::addNoteLine(const QString& objectName) {
    auto* line = new QLabel(centralWidget());
    line->setObjectName(objectName);
    line->setTextFormat(Qt::PlainText);  // channel and decoder names are the file's, not markup
    line->setWordWrap(true);
    line->setContentsMargins(6, 0, 6, 4);
    line->hide();
    notes_->addWidget(line);
    return line;
}

void ViewerWindow::setNote(QLabel* line, const QString& text) {
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

QString ViewerWindow::fileNoteText() const {
    return fileNote_->text();
}

void ViewerWindow::openFileInBackground(const QString& path) {
    cancelLoading();
    // A cancelled read stops at its next chunk; wait for that here.
    if (loader_.joinable()) loader_.join();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    loadCancelled_ = cancelled;
    loadProgress_ =
        new QProgressDialog(QStringLiteral("「%1」を読み込んでいます…").arg(QFileInfo(path).fileName()),
                            QStringLiteral("キャンセル"), 0, 1000, this);
    loadProgress_->setObjectName("loadProgress");
    loadProgress_->setWindowTitle(kTitle);
    loadProgress_->setWindowModality(Qt::WindowModal);
    loadProgress_->setAutoReset(false);
    loadProgress_->setAutoClose(false);
    loadProgress_->setMinimumDuration(300);  // a small file opens without a flash
    loadProgress_->setValue(0);
    connect(loadProgress_, &QProgressDialog::canceled, this, &ViewerWindow::cancelLoading);
    // The read and the edge summary on the worker; the window takes the result when it is back.
    loader_ = std::thread([this, path, cancelled] {
        int shown = 0;
        const auto progress = [this, cancelled, &shown](double fraction) {
            const int permille = static_cast<int>(fraction * 1000);
            if (permille == shown) return;
            shown = permille;
            QMetaObject::invokeMethod(
                this,
                [this, cancelled, permille] {
                    if (!cancelled->load() && loadProgress_) loadProgress_->setValue(permille);
                },
                Qt::QueuedConnection);
        };
        LoadedFile file = loadCaptureFile(path.toStdString(), progress, [&] { return cancelled->load(); });
        if (file.capture && !cancelled->load()) {
            // The edge summary has no measure of its own: the bar goes busy rather than sit at 100 %.
            QMetaObject::invokeMethod(
                this,
                [this, cancelled, name = QFileInfo(path).fileName()] {
                    if (cancelled->load() || !loadProgress_) return;
                    loadProgress_->setLabelText(QStringLiteral("「%1」の表示を準備しています…").arg(name));
                    loadProgress_->setRange(0, 0);
                },
                Qt::QueuedConnection);
        }
        std::shared_ptr<Waveform> wave;
        if (file.capture && !cancelled->load()) wave = std::make_shared<Waveform>(std::move(*file.capture));
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            this,
            [this, path, wave, fault = static_cast<int>(file.fault), reason = file.reason,
             note = text(leftOutText(file)), textFile = file.text, cancelled] {
                if (!cancelled->load()) finishLoad(path, wave, fault, reason, note, textFile);
            },
            Qt::QueuedConnection);
    });
}

// Marks the current load as unwanted and closes its dialog without waiting for the thread, so the
// caller joins loader_ where that matters. Calling it with no load running does nothing.
void ViewerWindow::cancelLoading() {
    if (loadCancelled_) loadCancelled_->store(true);
    loadCancelled_.reset();
    if (loadProgress_) {
        // This can run inside the dialog's own canceled signal, where deleting it directly would
        // destroy the sender in mid-call.
        loadProgress_->deleteLater();
        loadProgress_ = nullptr;
    }
}

void ViewerWindow::finishLoad(const QString& path, std::shared_ptr<Waveform> wave, int fault,
                              const std::string& reason, const QString& note, bool textFile) {
    cancelLoading();  // only closes the progress window: the load is over
    if (loader_.joinable()) loader_.join();
    if (!wave) {
        showOpenError(path, fault, reason, textFile);
        emit fileOpened(false);
        return;
    }
    showFile(path, std::make_unique<Waveform>(std::move(*wave)), note);
    emit fileOpened(true);
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers the drop only if the drag was accepted here, so dropEvent applies the same test
    // to the path.
    if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent* event) {
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    openFileInBackground(path);
}

void ViewerWindow::openDialog() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("開く"), QString(),
                                                      QString::fromUtf8(kOpenFilters));
    if (!path.isEmpty()) openFileInBackground(path);
}

void ViewerWindow::fillChannelTable() {
    // Setting names and check marks would fire itemChanged and currentCellChanged, whose slots
    // write back to the view. The block ends with the function and covers only the table, not the
    // combo boxes.
    const QSignalBlocker block(channels_);
    channels_->setRowCount(static_cast<int>(names_.size()));
    for (int c = 0; c < static_cast<int>(names_.size()); ++c) {
        auto* item = new QTableWidgetItem(text(names_[c]));
        // The flags leave out ItemIsEditable, so a double click does not turn the channel name
        // into a text field.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Read back from the view, which therefore needs the new waveform before this function
        // runs.
        item->setCheckState(view_->channelVisible(c) ? Qt::Checked : Qt::Unchecked);
        channels_->setItem(c, 0, item);
        auto* choice = new QComboBox(channels_);
        for (const char* label : kChoices) choice->addItem(QString::fromUtf8(label));
        // One edge at most: choosing one here clears any other.
        connect(choice, &QComboBox::currentIndexChanged, this, [this, c](int index) {
            // Any, Low and High sort before Rising and leave the other rows alone. This also ends
            // the recursion: resetting another box to Any calls its slot, which returns here.
            if (index < Rising) return;
            for (int other = 0; other < channels_->rowCount(); ++other) {
                auto* box = qobject_cast<QComboBox*>(channels_->cellWidget(other, 1));
                if (other != c && box && box->currentIndex() >= Rising) box->setCurrentIndex(Any);
            }
        });
        // The table takes ownership and deletes the box that was in the cell, so a refill sets the
        // conditions back to the first choice.
        channels_->setCellWidget(c, 1, choice);
    }
    channels_->resizeColumnToContents(0);
}

std::optional<Condition> ViewerWindow::conditionFromTable(QString* problem) const {
    Condition condition;
    for (int c = 0; c < channels_->rowCount(); ++c) {
        const auto* box = qobject_cast<QComboBox*>(channels_->cellWidget(c, 1));
        const int choice = box ? box->currentIndex() : Any;
        if (choice == Low || choice == High) {
            condition.levelMask |= uint64_t{1} << c;
            if (choice == High) condition.levelValue |= uint64_t{1} << c;
        } else if (choice >= Rising) {
            condition.edgeChannel = c;
            condition.edge = choice == Rising    ? EdgeKind::Rising
                             : choice == Falling ? EdgeKind::Falling
                                                 : EdgeKind::Either;
        }
    }
    if (condition.levelMask == 0 && condition.edgeChannel < 0) {
        *problem = QStringLiteral("検索条件がありません");
        return std::nullopt;
    }
    return condition;
}

void ViewerWindow::runSearch() {
    matches_.clear();
    currentMatch_ = -1;
    searchProblem_.clear();
    // Lets searchText tell a search without matches from no search at all.
    searched_ = true;
    if (wave_) {
        if (const auto condition = conditionFromTable(&searchProblem_)) {
            matches_ = findMatches(*wave_, *condition, kMaxMatches);
        }
    }
    view_->setMarker(std::nullopt);
    // currentMatch_ is -1 here, so this step lands on the first match and centres it.
    if (!matches_.empty()) stepMatch(1);
    updateReadouts();
}

// Moves through the matches in a circle, and from the state without a current match to the first
// or the last one.
void ViewerWindow::stepMatch(int direction) {
    if (matches_.empty()) return;
    const int count = static_cast<int>(matches_.size());
    // Adding count keeps the left side of % from going negative: with 5 matches, stepping back
    // from 0 gives (0 - 1 + 5) % 5 = 4. The search limit of ten million keeps these sums well
    // within int.
    currentMatch_ =
        currentMatch_ < 0 ? (direction > 0 ? 0 : count - 1) : (currentMatch_ + direction + count) % count;
    const int64_t at = matches_[static_cast<std::size_t>(currentMatch_)];
    view_->setMarker(at);
    view_->centreOn(at);
    updateReadouts();
}

void ViewerWindow::stepEdge(int direction) {
    if (!wave_ || wave_->size() == 0) return;
    const uint64_t mask = uint64_t{1} << view_->selectedChannel();
    const auto from = view_->cursor(0);
    int64_t edge;
    if (direction > 0) {
        edge = wave_->nextEdge(mask, from ? *from : static_cast<int64_t>(view_->viewport().first));
    } else {
        edge = wave_->previousEdge(
            mask, from ? *from : static_cast<int64_t>(sampleAtX(view_->viewport(), view_->traceWidth())));
    }
    if (edge < 0) return;
    view_->setCursor(0, edge);
    if (view_->widgetX(static_cast<double>(edge)) < WaveView::kNameWidth ||
        view_->widgetX(static_cast<double>(edge)) > view_->width()) {
        view_->centreOn(edge);
    }
}

void ViewerWindow::updateScrollBar() {
    updatingScroll_ = true;
    const ScrollBar bar = scrollBar(view_->viewport());
    scrollScale_ = bar.scale;
    scroll_->setRange(0, bar.maximum);
    scroll_->setPageStep(bar.page);
    scroll_->setSingleStep(bar.single);
    scroll_->setValue(bar.value);
    updatingScroll_ = false;
}

QString ViewerWindow::pointerText() const {
    const auto sample = view_->pointerSample();
    if (!wave_ || !sample) return QString();
    return QStringLiteral("サンプル %1  時刻 %2")
        .arg(*sample)
        .arg(seconds(wave_->capture().sampleRateHz, *sample));
}

QString ViewerWindow::cursorText() const {
    const auto a = view_->cursor(0), b = view_->cursor(1);
    // One cursor is enough for a readout; the other shows a dash, and the differences appear only
    // with both.
    if (!wave_ || (!a && !b)) return QString();
    // As times where the capture has a rate, as sample numbers where it has none.
    const uint64_t rate = wave_->capture().sampleRateHz;
    auto at = [rate](const std::optional<int64_t>& n) {
        if (!n) return QStringLiteral("—");
        return rate > 0 ? seconds(rate, *n) : QString::number(*n);
    };
    QString out = QStringLiteral("A: %1  B: %2").arg(at(a), at(b));
    if (a && b) {
        const CursorReadout r = readCursors(*a, *b, wave_->capture().sampleRateHz);
        out += QStringLiteral("  Δt = %1  1/Δt = %2  サンプル数 = %3")
                   .arg(r.seconds ? text(formatSeconds(*r.seconds)) : "—",
                        r.hertz ? text(formatHertz(*r.hertz)) : "—")
                   .arg(std::llabs(r.samples));
    }
    return out;
}

QString ViewerWindow::measureText() const {
    const auto sample = view_->pointerSample();
    const int channel = view_->pointerChannel();
    if (!wave_ || !sample || channel < 0) return QString();
    const Pulse p = measurePulse(*wave_, channel, *sample);
    const uint64_t rate = wave_->capture().sampleRateHz;
    auto time = [rate](const std::optional<int64_t>& n) {
        return n ? duration(rate, *n) : QStringLiteral("—");
    };
    QString out =
        QStringLiteral("%1: %2 %3  周期 %4")
            .arg(text(names_[static_cast<std::size_t>(channel)]),
                 p.high ? QStringLiteral("ハイ幅") : QStringLiteral("ロー幅"), time(p.width), time(p.period));
    QString frequency = QStringLiteral("—"), duty = QStringLiteral("—");
    if (p.period && rate > 0)
        frequency = text(formatHertz(static_cast<double>(rate) / static_cast<double>(*p.period)));
    if (p.period && p.highSamples) {
        duty = QString::number(100.0 * static_cast<double>(*p.highSamples) / static_cast<double>(*p.period),
                               'f', 1) +
               " %";
    }
    return out + QStringLiteral("  周波数 %1  デューティ比 %2").arg(frequency, duty);
}

QString ViewerWindow::searchText() const {
    // A problem with the condition comes first; otherwise the empty match list would read as a
    // search that found nothing.
    if (!searchProblem_.isEmpty()) return searchProblem_;
    if (!searched_) return QString();
    if (matches_.empty()) return QStringLiteral("一致なし");
    // At the limit the search stopped early, so the count is only a lower bound and is worded that
    // way.
    const QString count = matches_.size() >= kMaxMatches ? QStringLiteral("%1 件以上").arg(matches_.size())
                                                         : QStringLiteral("%1 件").arg(matches_.size());
    return QStringLiteral("一致 %1 / %2").arg(currentMatch_ + 1).arg(count);
}

void ViewerWindow::updateMeasurements() {
    // Walking the edges costs time on a busy capture: only while the panel is shown.
    if (!wave_ || measureDock_->isHidden()) return;
    const uint64_t rate = wave_->capture().sampleRateHz;
    const auto a = view_->cursor(0), b = view_->cursor(1);
    int64_t first = 0, last = wave_->size();
    if (a && b) {
        first = std::min(*a, *b);
        last = std::max(*a, *b) + 1;
    }
    measureDock_->setWindowTitle(a && b ? QStringLiteral("測定（カーソル A–B 間）")
                                        : QStringLiteral("測定（全体）"));
    auto time = [rate](double samples) {
        return rate > 0 ? text(formatSeconds(samples / static_cast<double>(rate)))
                        : QString::number(samples, 'g', 6);
    };
    auto spread = [&](const Spread& s) {
        if (s.count == 0) return QStringLiteral("—");
        return time(static_cast<double>(s.min)) + " / " + time(s.mean) + " / " +
               time(static_cast<double>(s.max)) + (rate > 0 ? QString() : QStringLiteral(" サンプル"));
    };
    measurements_->setRowCount(static_cast<int>(names_.size()));
    for (int c = 0; c < static_cast<int>(names_.size()); ++c) {
        const RangeStats r = measureRange(*wave_, c, first, last);
        const QString edges =
            QString::number(r.rising + r.falling) + (r.truncated ? QStringLiteral(" 以上") : QString());
        QString frequency = QStringLiteral("—"), duty = QStringLiteral("—");
        if (r.period.count > 0 && rate > 0)
            frequency = text(formatHertz(static_cast<double>(rate) / r.period.mean));
        if (r.periodSamples > 0)
            duty = QString::number(
                       100.0 * static_cast<double>(r.highInPeriods) / static_cast<double>(r.periodSamples),
                       'f', 1) +
                   " %";
        const QString cells[] = {text(names_[static_cast<std::size_t>(c)]),
                                 edges,
                                 frequency,
                                 spread(r.period),
                                 duty,
                                 spread(r.high),
                                 spread(r.low)};
        for (int k = 0; k < 7; ++k) measurements_->setItem(c, k, new QTableWidgetItem(cells[k]));
    }
    measurements_->resizeColumnsToContents();
}

// Runs on each pointer move, so it looks at one pulse only; the walk over whole channels is left
// to updateMeasurements.
void ViewerWindow::updateReadouts() {
    pointerLabel_->setText(pointerText());
    cursorLabel_->setText(cursorText());
    measureLabel_->setText(measureText());
    searchLabel_->setText(searchText());
}

}  // namespace vantix::viewer

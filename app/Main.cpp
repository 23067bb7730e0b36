// SPDX-License-Identifier: MIT
// TMainForm: start-up (FormCreate), the message log and shutdown (FormCloseQuery).
#include "app/Main.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "app/CommandSub.h"
#include "app/DrawWaveSub.h"
#include "app/InitSub.h"
#include "app/SaveSub.h"
#include "app/ViewerLink.h"
#include "app/WaveImage.h"
#include "app/dlgAbout.h"
#include "session/Locate.h"

namespace vantix::app {

namespace {

// Outer size 696 x 490 leaves this client area (menu bar included) on a framed window.
constexpr int kClientWidth = 688;
constexpr int kClientHeight = 444;

}  // namespace

// Members are initialised in the order the class declares them, and state_ is built from session_,
// so session_ has to stay declared first.
TMainForm::TMainForm(const VantixApi& api, QWidget* parent, const QString& missingVirtual)
    : QMainWindow(parent), session_(api), state_(session_), missingVirtual_(missingVirtual) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Vantixサンプル"));
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    setFont(font);
    createControls();
    move(196, 116);
    resize(kClientWidth, kClientHeight);
    // Needs the widgets from createControls and runs ahead of connectHandlers, so the values it
    // puts into the combo boxes reach no Change handler.
    FormCreate();
    dlgAboutBox = new TdlgAboutBox(this);
    SaveDialog = [this] { return AskCapturePath(this); };
    connectHandlers();
    viewerLink = new ViewerLink(*this);
}

TMainForm::~TMainForm() = default;

// Sets up the window first, so the log is ready for the messages bringUp reports while it works.
// The defaults are applied only when no step failed and the answer was complete.
void TMainForm::FormCreate() {
    memMessage->clear();
    // Goes with the clear above: LogMessage then writes into the one empty block the document
    // still has instead of adding a second.
    memMessageEmpty_ = true;
    state_.ProgramFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    setTimerInterval(0);
    InitWindowState();

    if (!missingVirtual_.isEmpty()) {
        // As the command line says it: the real instrument is not tried in its place.
        LogMessage(QStringLiteral("仮想計測器 ") + missingVirtual_ +
                   QStringLiteral(" がインストールされていません。"));
        disableRunControls();
        return;
    }

    const std::string folder = session::circuitFolder(QFile::encodeName(state_.ProgramFolder).toStdString());
    // The start-up carries on past failed commands and reads; each outcome is one log line.
    const auto failed =
        session_.bringUp({}, folder, session::Checking::CarryOn, [this](const session::Outcome& step) {
            if (const auto text = bringUpMessage(session_, step)) LogMessage(*text);
        });
    if (failed && failed->step == session::Step::Version) {
        LogMessage(QStringLiteral("DLLのバージョンが4.50ではありません。"));
        return;
    }
    if (failed || session_.answerIncomplete()) {
        disableRunControls();
    } else {
        ApplyControlDefaults();
    }
}

void TMainForm::InitWindowState() {
    PageControl->setCurrentIndex(0);

    sgrSignal->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    sgrSignal->setRowCount(9);
    // A Qt section includes its grid line: 40 and 68 pixels of cell plus one line each.
    sgrSignal->setColumnWidth(0, 41);
    sgrSignal->setColumnWidth(1, 69);
    // Nine rows of 20 pixels make 180 and the columns 41 + 69 = 110, so the 113 x 183 table has 3
    // pixels over each way. Row 0 is the header, which leaves eight rows for signals.
    sgrSignal->resize(sgrSignal->width(), 183);
    const QString header[2] = {QStringLiteral("CH"), QStringLiteral("信号名")};
    for (int column = 0; column < 2; ++column) {
        auto* item = new QTableWidgetItem(header[column]);
        item->setFlags(Qt::ItemIsEnabled);  // the fixed row is not edited
        item->setBackground(palette().button());
        sgrSignal->setItem(0, column, item);
    }

    imgWave->setGeometry(0, 0, waveImageWidth(), waveImageHeight());
    imgWave->picture = newWaveImage();
    scrboxWave->horizontalScrollBar()->setSingleStep(30);

    btnAnaStop->setEnabled(false);
    cmbAnaInterval->setCurrentIndex(0);
    btnGenStop->setEnabled(false);
    cmbGenInterval->setCurrentIndex(3);
    setComboText(cmbGenTimes, QStringLiteral("1回"));
    setComboText(cmbGenDataCnt, QStringLiteral("256"));
    edtGenStartAD->setText(QStringLiteral("0"));
    edtGenEndAD->setText(QStringLiteral("1023"));

    // ApplyControlDefaults does not write this box, so a mode switch leaves the pattern text as
    // the user has it.
    memGenData->setPlainText(QStringLiteral("CH1=0101\nCH2=1010\nCH3=00001"));

    // Leaves pages 0 and 4, the first analyzer and the first generator. A hidden tab keeps its
    // index, so a page index still is a slot number.
    for (int page : {1, 2, 3, 5, 6, 7}) PageControl->setTabVisible(page, false);
}

// Ends a good bring-up in both FormCreate and SwitchMode. In a mode switch the handlers are
// already connected, so a combo box whose text changes here calls its handler.
void TMainForm::ApplyControlDefaults() {
    state_.SlotRunning.fill(false);
    state_.SlotStopping.fill(false);
    cmbAnaInterval->setCurrentIndex(0);
    cmbGenInterval->setCurrentIndex(3);
    setComboText(cmbGenTimes, QStringLiteral("1回"));
    setComboText(cmbGenDataCnt, QStringLiteral("256"));
    edtGenStartAD->setText(QStringLiteral("0"));
    edtGenEndAD->setText(QStringLiteral("1023"));
    ApplyGeneratorVisibility(*this, kFirstGeneratorSlot);
}

// The same eight controls as in SwitchMode, which is where they are enabled again; a control added
// to one list belongs in the other too.
void TMainForm::disableRunControls() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{btnAnaRun, cmbAnaInterval, btnGenRun, cmbGenInterval, cmbGenTimes,
                                         cmbGenDataCnt, edtGenStartAD, edtGenEndAD}) {
        w->setEnabled(false);
    }
}

void TMainForm::LogMessage(const QString& text) {
    QTextCursor cursor(memMessage->document());
    cursor.movePosition(QTextCursor::End);
    // The break goes before the text, so the log has no blank line at its end: "a" then "b" gives
    // two blocks.
    if (!memMessageEmpty_) cursor.insertBlock();
    cursor.insertText(text);
    memMessageEmpty_ = false;
    memMessage->moveCursor(QTextCursor::End);
    memMessage->verticalScrollBar()->setValue(memMessage->verticalScrollBar()->maximum());
}

QString TMainForm::pageCaption(int slot) const {
    return PageControl->tabText(slot);
}

// Leaves a timer alone that already runs at ms, because start() begins the countdown again: calls
// with 100 coming every 60 ms would otherwise keep it from ever firing.
void TMainForm::setTimerInterval(int ms) {
    if (ms <= 0) {
        timCheckEnd->stop();
    } else if (!timCheckEnd->isActive() || timCheckEnd->interval() != ms) {
        timCheckEnd->start(ms);
    }
}

void TMainForm::DrawWave(int slot) {
    vantix::app::DrawWave(imgWave->picture, captureBuffer()[slot], state_.channelsOf(slot));
    imgWave->update();
    // Null until the constructor's last step.
    if (viewerLink) viewerLink->captureRead(slot);
}

void TMainForm::UpdateSaveItem() {
    mnuSave->setEnabled(state_.hasCapture(activeSlot()));
}

// Stops the running slots while the session is still open, then the poll timer, then closes the
// session, so no tick polls a closed one. SlotRunning is read but not cleared; SwitchMode, which
// goes on using the form, clears it afterwards.
void TMainForm::FormCloseQuery() {
    for (int slot = 0; slot < kFirstGeneratorSlot; ++slot) {
        if (state_.SlotRunning[slot]) session_.stopCapture(slot);
    }
    for (int slot = kFirstGeneratorSlot; slot < kSlots; ++slot) {
        if (state_.SlotRunning[slot]) session_.stopGeneration(slot);
    }
    setTimerInterval(0);
    session_.close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    event->accept();
}

// Works because createControls adds the tabs in slot order, analyzers before generators.
int TMainForm::activeSlot() const {
    return PageControl->currentIndex();
}

void TMainForm::mnuSaveClick() {
    SaveCapture(*this, activeSlot());
}
void TMainForm::mnuExitClick() {
    close();
}
void TMainForm::mnuAboutClick() {
    // exec() runs its own event loop, so timCheckEnd goes on ticking while the box is open.
    dlgAboutBox->exec();
}
void TMainForm::btnAnaRunClick() {
    StartCapture(*this, activeSlot());
}
void TMainForm::btnAnaStopClick() {
    StopCapture(*this, activeSlot());
}
void TMainForm::cmbAnaIntervalChange() {
    SetAnalyzerInterval(*this, activeSlot());
}
void TMainForm::btnGenRunClick() {
    StartGeneration(*this, activeSlot());
}
void TMainForm::btnGenStopClick() {
    StopGeneration(*this, activeSlot());
}
void TMainForm::cmbGenIntervalChange() {
    SetGeneratorInterval(*this, activeSlot());
}
void TMainForm::cmbGenTimesChange() {
    SetGeneratorTimes(*this, activeSlot());
}
void TMainForm::cmbGenDataCntChange() {
    SetGeneratorDataCount(*this, activeSlot());
}

// The readout's progress window paints without the event loop, so no tick can arrive mid-poll.
void TMainForm::timCheckEndTimer() {
    PollSlots(*this);
}

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
// TMainForm's controls: places, sizes and settings as the form defines them.
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "app/Main.h"
#include "app/PatternDialog.h"
#include "app/WaveImage.h"
#include "session/Choices.h"

namespace vantix::app {
namespace {

// Places a widget at fixed pixels inside its parent, with no layout. The parent owns the result,
// so callers keep plain pointers and delete nothing.
template <typename W>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Fixes the top at 8 and the size at 41 x 25, so only left varies: Run at 8 ends at 49 and Stop
// begins at 64. The text is read as Latin-1, so a Japanese caption cannot go through here.
QPushButton* button(QWidget* parent, const char* name, const char* text, int left) {
    auto* b = place<QPushButton>(parent, name, left, 8, 41, 25);
    b->setText(QString::fromLatin1(text));
    b->setAutoDefault(false);
    return b;
}

// Callers select by index as well as by text, so the order of items matters.
QComboBox* combo(QWidget* parent, const char* name, QRect rect, const QStringList& items) {
    auto* c = place<QComboBox>(parent, name, rect.x(), rect.y(), rect.width(), rect.height());
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);  // typed text is a value, not a new item
    c->addItems(items);
    return c;
}

// Keeps the order of choices, so a combo box index is also the index into the span; ApplyPattern
// relies on this to select an interval. The length is passed with the pointer, so the text needs
// no terminating null.
QStringList texts(std::span<const session::IntervalChoice> choices) {
    QStringList out;
    for (const auto& choice : choices)
        out << QString::fromUtf8(choice.text.data(), static_cast<qsizetype>(choice.text.size()));
    return out;
}

// Labels size themselves to their text, like the form's auto-sized labels.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    l->adjustSize();
    return l;
}

}  // namespace

// Builds the widgets without connecting a signal; connectHandlers does that once the start-up has
// filled them. The tab pages must exist before the two page functions run, since those put their
// controls on TabSheetAna1 and TabSheetGen1.
void TMainForm::createControls() {
    auto* client = new QWidget(this);
    // The window owns the central widget and keeps it below the menu bar, so the coordinates that
    // follow count from under the menu.
    setCentralWidget(client);

    memMessage = place<QPlainTextEdit>(client, "memMessage", 8, 8, 569, 73);
    memMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // lines wrap
    memMessage->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memMessage->setReadOnly(true);  // one line per message: the log is output only
    // A placeholder that FormCreate clears before the first message.
    memMessage->setPlainText(QStringLiteral("memMessage"));

    PageControl = place<QTabWidget>(client, "PageControl", 8, 88, 673, 313);
    // The order of this table sets the tab indexes, and those serve as slot numbers throughout the
    // form. Each entry holds the address of a member, so the loop can fill the member in.
    const struct {
        QWidget** page;
        const char* name;
        QString caption;
    } pages[] = {
        {&TabSheetAna1, "TabSheetAna1", QStringLiteral("ロジアナ１")},
        {&TabSheetAna2, "TabSheetAna2", QStringLiteral("ロジアナ２")},
        {&TabSheetAna3, "TabSheetAna3", QStringLiteral("ロジアナ３")},
        {&TabSheetAna4, "TabSheetAna4", QStringLiteral("ロジアナ４")},
        {&TabSheetGen1, "TabSheetGen1", QStringLiteral("信号発生１")},
        {&TabSheetGen2, "TabSheetGen2", QStringLiteral("信号発生２")},
        {&TabSheetGen3, "TabSheetGen3", QStringLiteral("信号発生３")},
        {&TabSheetGen4, "TabSheetGen4", QStringLiteral("信号発生４")},
    };
    for (const auto& p : pages) {
        *p.page = new QWidget;
        (*p.page)->setObjectName(QString::fromLatin1(p.name));
        // addTab makes the tab widget the page's parent, which is why the pages are created
        // without one.
        PageControl->addTab(*p.page, p.caption);
    }
    // Only the first analyzer page and the first generator page receive controls; InitWindowState
    // hides the six that stay empty.
    createAnalyzerPage();
    createGeneratorPage();
    createMenu();

    // Created stopped; setTimerInterval starts it. FormCreate already calls that function, so the
    // timer has to exist by then.
    timCheckEnd = new QTimer(this);
    timCheckEnd->setObjectName(QStringLiteral("timCheckEnd"));
}

void TMainForm::createAnalyzerPage() {
    QWidget* page = TabSheetAna1;
    btnAnaRun = button(page, "btnAnaRun", "Run", 8);
    btnAnaStop = button(page, "btnAnaStop", "Stop", 64);
    btnAnaStop->setEnabled(false);
    Label6 = label(page, "Label6", QStringLiteral("測定間隔"), 128, 8);
    cmbAnaInterval =
        combo(page, "cmbAnaInterval", QRect(184, 8, 65, 20), texts(session::analyzerIntervals()));

    // InitWindowState later cuts the height from 201 to 183, the size its nine rows need.
    sgrSignal = place<QTableWidget>(page, "sgrSignal", 8, 48, 113, 201);
    sgrSignal->setColumnCount(2);
    sgrSignal->horizontalHeader()->hide();  // the grid's first row is its fixed header
    sgrSignal->verticalHeader()->hide();    // no fixed column
    // The header's own minimum comes from the style and font and can be more than 20, so it is
    // lowered before the row height is set.
    sgrSignal->verticalHeader()->setMinimumSectionSize(1);
    sgrSignal->verticalHeader()->setDefaultSectionSize(20);  // row 19 + grid line 1
    sgrSignal->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgrSignal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    scrboxWave = place<QScrollArea>(page, "scrboxWave", 128, 48, 513, 201);
    // The image keeps its own size and the area scrolls over it; a resizable widget would be
    // stretched to the viewport and lose the geometry set for it.
    scrboxWave->setWidgetResizable(false);
    imgWave = new WaveImage;
    imgWave->setObjectName(QStringLiteral("imgWave"));
    // Holds only until InitWindowState sizes the widget to the wave picture.
    imgWave->setGeometry(16, 16, 89, 129);
    // The scroll area takes ownership of imgWave, which was created without a parent.
    scrboxWave->setWidget(imgWave);
}

void TMainForm::createGeneratorPage() {
    QWidget* page = TabSheetGen1;
    btnGenRun = button(page, "btnGenRun", "Run", 8);
    btnGenStop = button(page, "btnGenStop", "Stop", 64);
    cmbGenInterval =
        combo(page, "cmbGenInterval", QRect(128, 24, 65, 20), texts(session::generatorIntervals()));
    edtGenStartAD = place<QLineEdit>(page, "edtGenStartAD", 368, 24, 41, 20);
    edtGenEndAD = place<QLineEdit>(page, "edtGenEndAD", 472, 24, 41, 20);
    // The order is fixed by its readers: OpenPatternDialog takes index 1 as continuous, and the
    // defaults select the first entry by its text.
    cmbGenTimes = combo(page, "cmbGenTimes", QRect(208, 24, 57, 20), {"1回", "連続"});
    QStringList lengths;
    for (int words : session::kPatternLengths) lengths << QString::number(words);
    cmbGenDataCnt = combo(page, "cmbGenDataCnt", QRect(280, 24, 57, 20), lengths);
    btnGenPattern = place<QPushButton>(page, "btnGenPattern", 536, 22, 105, 25);
    btnGenPattern->setText(QStringLiteral("パターン作成…"));
    memGenData = place<QPlainTextEdit>(page, "memGenData", 8, 56, 633, 193);
    memGenData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memGenData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memGenData->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A channel's digits form one long word, and there is no horizontal scroll bar, so breaking
    // anywhere keeps the end of the line within the box.
    memGenData->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    Label1 = label(page, "Label1", QStringLiteral("発生間隔"), 128, 8);
    Label2 = label(page, "Label2", QStringLiteral("発生回数"), 208, 8);
    lblGenDataCnt = label(page, "lblGenDataCnt", QStringLiteral("発生データ数"), 280, 8);
    lblGenStartAD = label(page, "lblGenStartAD", QStringLiteral("発生開始アドレス"), 368, 8);
    lblGenEndAD = label(page, "lblGenEndAD", QStringLiteral("発生終了アドレス"), 472, 8);
}

void TMainForm::createMenu() {
    // menuBar() creates the bar on its first call, and the window owns it.
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    mnuFile = MainMenu->addMenu(QStringLiteral("ファイル(&F)"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuSave = mnuFile->addAction(QStringLiteral("測定データを保存(&S)..."));
    mnuSave->setObjectName(QStringLiteral("mnuSave"));
    mnuSave->setEnabled(false);  // until a capture has been read out
    mnuFile->addSeparator();
    mnuExit = mnuFile->addAction(QStringLiteral("終了(&X)"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    mnuInfo = MainMenu->addMenu(QStringLiteral("情報(&I)"));
    mnuInfo->setObjectName(QStringLiteral("mnuInfo"));
    mnuAbout = mnuInfo->addAction(QStringLiteral("バージョン(&A)"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
}

// Has to follow FormCreate, or the start-up's own settings would run the handlers.
void TMainForm::connectHandlers() {
    connect(mnuSave, &QAction::triggered, this, &TMainForm::mnuSaveClick);
    connect(mnuExit, &QAction::triggered, this, &TMainForm::mnuExitClick);
    // The index the signal carries is not used: currentIndex() is already the new page when it is
    // emitted, and UpdateSaveItem reads that.
    connect(PageControl, &QTabWidget::currentChanged, this, &TMainForm::UpdateSaveItem);
    connect(mnuAbout, &QAction::triggered, this, &TMainForm::mnuAboutClick);
    connect(btnAnaRun, &QPushButton::clicked, this, &TMainForm::btnAnaRunClick);
    connect(btnAnaStop, &QPushButton::clicked, this, &TMainForm::btnAnaStopClick);
    // The box is editable, so this signal comes for each change of the typed text as well as for a
    // picked item, and also when code sets the text. The handler therefore sees half-typed values:
    // typing 10 reports 1 first. The generator's three combo boxes behave the same.
    connect(cmbAnaInterval, &QComboBox::currentTextChanged, this, &TMainForm::cmbAnaIntervalChange);
    connect(timCheckEnd, &QTimer::timeout, this, &TMainForm::timCheckEndTimer);
    connect(btnGenRun, &QPushButton::clicked, this, &TMainForm::btnGenRunClick);
    connect(btnGenStop, &QPushButton::clicked, this, &TMainForm::btnGenStopClick);
    // Passing this as the context ends the connection with the form, so the captured pointer is
    // not used after it.
    connect(btnGenPattern, &QPushButton::clicked, this, [this] { OpenPatternDialog(*this); });
    connect(cmbGenInterval, &QComboBox::currentTextChanged, this, &TMainForm::cmbGenIntervalChange);
    connect(cmbGenTimes, &QComboBox::currentTextChanged, this, &TMainForm::cmbGenTimesChange);
    connect(cmbGenDataCnt, &QComboBox::currentTextChanged, this, &TMainForm::cmbGenDataCntChange);
}

}  // namespace vantix::app

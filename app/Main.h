// SPDX-License-Identifier: MIT
// TMainForm: the message log, the analyzer and generator tabs, the menu and the poll timer.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>

#include "app/AppState.h"
#include "app/VantixApi.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace vantix::app {

class TdlgAboutBox;
class ViewerLink;
class WaveImage;

class TMainForm : public QMainWindow {
public:
    // Build the window and run the whole start-up (FormCreate) through api. A non-empty
    // missingVirtual names the virtual instrument that was asked for but is not installed.
    explicit TMainForm(const VantixApi& api = libraryApi(), QWidget* parent = nullptr,
                       const QString& missingVirtual = {});
    ~TMainForm() override;

    QPlainTextEdit* memMessage = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* TabSheetAna1 = nullptr;
    QWidget* TabSheetAna2 = nullptr;
    QWidget* TabSheetAna3 = nullptr;
    QWidget* TabSheetAna4 = nullptr;
    QWidget* TabSheetGen1 = nullptr;
    QWidget* TabSheetGen2 = nullptr;
    QWidget* TabSheetGen3 = nullptr;
    QWidget* TabSheetGen4 = nullptr;
    QPushButton* btnAnaRun = nullptr;
    QPushButton* btnAnaStop = nullptr;
    QComboBox* cmbAnaInterval = nullptr;
    QLabel* Label6 = nullptr;
    QTableWidget* sgrSignal = nullptr;
    QScrollArea* scrboxWave = nullptr;
    WaveImage* imgWave = nullptr;
    QPushButton* btnGenRun = nullptr;
    QPushButton* btnGenStop = nullptr;
    QComboBox* cmbGenInterval = nullptr;
    QComboBox* cmbGenTimes = nullptr;
    QComboBox* cmbGenDataCnt = nullptr;
    QLineEdit* edtGenStartAD = nullptr;
    QLineEdit* edtGenEndAD = nullptr;
    QPlainTextEdit* memGenData = nullptr;
    QPushButton* btnGenPattern = nullptr;  // パターン作成…: builds the text from sources
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblGenDataCnt = nullptr;
    QLabel* lblGenStartAD = nullptr;
    QLabel* lblGenEndAD = nullptr;
    QMenuBar* MainMenu = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuSave = nullptr;
    QAction* mnuExit = nullptr;
    QMenu* mnuInfo = nullptr;
    QAction* mnuAbout = nullptr;
    QTimer* timCheckEnd = nullptr;
    TdlgAboutBox* dlgAboutBox = nullptr;
    ViewerLink* viewerLink = nullptr;  // the 表示 menu, ファイル → 開く and the viewer window
    // Asks where to save a capture; an empty name cancels. Tests replace the file dialog.
    std::function<QString()> SaveDialog;

    AppState& state() { return state_; }
    session::Session& session() { return session_; }
    const VantixApi& api() const { return session_.api(); }

    // Append text as one new last line of the log and keep it in view.
    void LogMessage(const QString& text);
    // Caption of page slot, the prefix of every run-time message.
    QString pageCaption(int slot) const;
    // Set timCheckEnd's interval; 0 stops it.
    void setTimerInterval(int ms);
    // Redraw imgWave from the slot's samples.
    void DrawWave(int slot);
    // Enable mnuSave when the active page's slot holds a read-out capture.
    void UpdateSaveItem();

    void FormCreate();
    void ApplyControlDefaults();
    void FormCloseQuery();
    void mnuSaveClick();
    void mnuExitClick();
    void mnuAboutClick();
    void btnAnaRunClick();
    void btnAnaStopClick();
    void cmbAnaIntervalChange();
    void timCheckEndTimer();
    void btnGenRunClick();
    void btnGenStopClick();
    void cmbGenIntervalChange();
    void cmbGenTimesChange();
    void cmbGenDataCntChange();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createAnalyzerPage();
    void createGeneratorPage();
    void createMenu();
    void connectHandlers();
    void InitWindowState();
    void disableRunControls();
    int activeSlot() const;

    session::Session session_;
    AppState state_;
    QString missingVirtual_;
    bool memMessageEmpty_ = true;
};

}  // namespace vantix::app

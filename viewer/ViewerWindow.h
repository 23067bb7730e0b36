// SPDX-License-Identifier: MIT
// The waveform viewer window: a capture from the instrument or a sigrok session file, with
// channels to hide, cursors, the pulse under the pointer, edge stepping and a search. A session
// file can be opened from the toolbar or dropped on the window, and the capture saved with how it
// is viewed beside it.
#pragma once

#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "viewer/Measure.h"
#include "viewer/ViewState.h"
#include "viewer/WaveView.h"

class QAction;
class QDockWidget;
class QProgressDialog;
class QLabel;
class QScrollBar;
class QTableWidget;
class QVBoxLayout;

namespace vantix::viewer {

// The file filters for opening a capture: the formats the viewer reads, then any file.
extern const char* const kOpenFilters;

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Show a capture; names given here (a grid's signal names) win over the capture's, CHn where
    // neither has one. A capture as long as the one shown keeps the zoom, position and cursors.
    void setCapture(capture::LogicCapture capture, std::vector<std::string> names = {});
    // Open a sigrok session, VCD or CSV file; on failure a message says why and the view stays as it was.
    bool openFile(const QString& path);
    // The same on a worker: the window stays responsive, with a progress window whose キャンセル
    // drops the load (the file shown stays). fileOpened says how it ended, unless cancelled.
    void openFileInBackground(const QString& path);
    bool loading() const { return loadCancelled_ != nullptr; }
    // The load's progress window, while one runs (shown after 0.3 s), in thousandths of the samples.
    QProgressDialog* loadProgress() const { return loadProgress_; }
    void cancelLoading();

    // The slowest sampling interval of the instrument ("500nS"): advice for a capture too short for
    // its decoder. None (0) until set, as for a file from elsewhere.
    void setSlowestInterval(double seconds, const QString& text);
    double slowestIntervalSeconds() const { return slowestSeconds_; }
    const QString& slowestIntervalText() const { return slowestText_; }

    WaveView* view() const { return view_; }
    QTableWidget* channelTable() const { return channels_; }
    // Per channel over the cursors' range (the whole capture without both cursors): edges,
    // frequency, period, duty and pulse widths.
    QTableWidget* measureTable() const { return measurements_; }
    const Waveform* waveform() const { return wave_.get(); }
    // The names of the channels shown, CH1... where the capture has none.
    const std::vector<std::string>& channelNames() const { return names_; }

    // Search with the conditions set in the channel table; the matches and the one shown.
    void runSearch();
    void stepMatch(int direction);
    const std::vector<int64_t>& matches() const { return matches_; }
    // Move cursor A to the next or previous edge of the selected channel and show it.
    void stepEdge(int direction);

    QString pointerText() const;
    QString cursorText() const;
    QString measureText() const;
    QString searchText() const;
    // What the file shown holds that the viewer leaves out (analog channels), in one line.
    QString fileNoteText() const;
    // A line of text under the search bar, shown only while it has some: notes that would crowd
    // the status bar's readouts out, such as the file's or the decoders'.
    QLabel* addNoteLine(const QString& objectName);
    static void setNote(QLabel* line, const QString& text);
    // A file that could not be written: text, the reason in Japanese, the writer's under 詳細.
    void showWriteError(const QString& text, const QString& reason, const QString& objectName);

    // The channels shown, the cursors and the decoders, as kept beside a capture file.
    ViewState viewState() const;
    // Channels by name, cursors inside the capture, decoders through restoreDecoders.
    void applyViewState(const ViewState& state);
    // Save the capture as a sigrok session at path (unless it is the file shown, which already
    // holds it) and the view state beside it; empty, or the reason it failed.
    QString saveWithViewState(const QString& path);
    // The file the capture shown was opened from; empty for one from the instrument.
    const QString& filePath() const { return filePath_; }
    // Asks where 保存 writes; an empty name cancels. Tests replace the file dialog.
    std::function<QString()> SaveDialog;
    // The decoding panel's part of the view state: the set as -P arguments, and setting one up
    // from a saved state (its decoders on the saved channels, carried over by name).
    std::function<std::vector<std::string>()> decoderSpecs;
    std::function<void(const ViewState&)> restoreDecoders;

protected:
    // A file dropped on the window opens as if chosen with 開く.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

signals:
    // Around a change of the capture shown: the old one is still alive, then the new one is.
    void captureReplacing();
    void captureShown();
    void fileOpened(bool opened);

private:
    void showWaveform(std::unique_ptr<Waveform> next, std::vector<std::string> names, bool fromFile);
    // The reason in Japanese by its kind; the reader's own one-line reason under 詳細.
    void showOpenError(const QString& path, int fault, const std::string& reason, bool text);
    void finishLoad(const QString& path, std::shared_ptr<Waveform> wave, int fault, const std::string& reason,
                    const QString& note, bool text);
    // A file's capture shown, its name in the title and its note under the traces.
    void showFile(const QString& path, std::unique_ptr<Waveform> wave, const QString& note);
    void openDialog();
    void saveDialog();
    // The view state beside a file just opened, when there is one; a note when it cannot be used.
    void loadViewState(const QString& path);
    void fillChannelTable();
    void updateScrollBar();
    void updateReadouts();
    void updateMeasurements();
    std::optional<Condition> conditionFromTable(QString* problem) const;

    WaveView* view_;
    QScrollBar* scroll_;
    QTableWidget* channels_;
    QTableWidget* measurements_;
    QDockWidget* measureDock_;
    QLabel* pointerLabel_;
    QLabel* cursorLabel_;
    QLabel* measureLabel_;
    QLabel* searchLabel_;
    QLabel* fileNote_;
    QVBoxLayout* notes_;
    QAction* snapAction_;
    std::unique_ptr<Waveform> wave_;
    std::vector<std::string> names_;
    std::vector<int64_t> matches_;
    int currentMatch_ = -1;
    QString searchProblem_;
    bool searched_ = false;
    bool updatingScroll_ = false;
    int64_t scrollScale_ = 1;  // samples a step of the scroll bar
    double slowestSeconds_ = 0;
    std::thread loader_;
    std::shared_ptr<std::atomic<bool>> loadCancelled_;  // the load in progress; null when none
    QProgressDialog* loadProgress_ = nullptr;
    QString slowestText_;
    QString filePath_;
};

}  // namespace vantix::viewer

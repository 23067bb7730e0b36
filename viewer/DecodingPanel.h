// SPDX-License-Identifier: MIT
// Protocol decoding in the viewer window: the "プロトコル解析" and removal actions, the decoders'
// progress and errors on a line under the search bar (with a hint when the capture is too short or too
// coarsely sampled for a baud-rate decoder), the set carried over to a new capture by channel name, and the
// set kept in QSettings for the next start.
#pragma once

#include <QObject>
#include <functional>

#include "viewer/DecoderSet.h"
#include "viewer/ViewState.h"

class QLabel;
class QMenu;

namespace vantix::viewer {

class DecoderDialog;
class ViewerWindow;

class DecodingPanel : public QObject {
    Q_OBJECT
public:
    explicit DecodingPanel(ViewerWindow* window);

    DecoderSet& decoders() { return decoders_; }
    QString statusText() const;
    // "この測定は164 µsで、…": the capture holds too few characters of a baud-rate decoder; else "".
    QString shortCaptureText() const;
    // "サンプリング周波数 200 kHz では 115200ボーの…": too few samples a bit for a baud-rate decoder.
    QString coarseSamplingText() const;
    // The decoders dropped when the capture shown last changed, because it lacks their channels.
    const QStringList& dropped() const { return dropped_; }
    // Show the dialog and add what it sets up; false when cancelled.
    bool addDecoder();
    // Runs the dialog and says whether it was accepted; tests fill it in instead of a user.
    std::function<bool(DecoderDialog&)> runDialog;

    // The annotations to a file: JSON lines for a .json name, else CSV; empty, or why it failed.
    QString exportAnnotations(const QString& path) const;
    // Asks where 注釈を保存 writes; an empty name cancels. Tests replace the file dialog.
    std::function<QString()> exportDialog;
    // To the clipboard: the annotation at sample in a row (its longest text), or the row's
    // annotations as CSV, between the cursors when both are set; false when there is none.
    bool copyAnnotation(int row, int64_t sample) const;
    bool copyRow(int row) const;

private:
    void fillRemoveMenu();
    void exportDialogRun();
    void showRowMenu(int row, int64_t sample, QPoint global);
    void restoreState(const ViewState& state);
    void save() const;
    void carryOver();
    // statusText() on the note line, the decoders' own reasons for a failure as its tooltip.
    void showStatus();

    ViewerWindow* window_;
    DecoderSet decoders_;
    QLabel* status_;
    QMenu* removeMenu_;
    int percent_ = -1;
    // The channels the decoders are set up on: those of the capture shown last (none before one).
    std::vector<std::string> names_;
    QStringList dropped_;
};

}  // namespace vantix::viewer

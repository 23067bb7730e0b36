// SPDX-License-Identifier: MIT
// The application's way into the waveform viewer: 表示 → 波形ビューア and a double click on the
// analyzer's canvas open it on the analyzer slot's latest capture, which it then follows; ファイル →
// 開く shows a sigrok session file in it; 表示 → 回路モード reloads the instrument in another mode.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;

namespace vantix::viewer {
class ViewerWindow;
}

namespace vantix::app {

class TMainForm;

class ViewerLink : public QObject {
    Q_OBJECT
public:
    explicit ViewerLink(TMainForm& form);
    ~ViewerLink() override;

    QMenu* viewMenu() const { return view_; }
    QAction* viewerAction() const { return showViewer_; }
    QAction* openAction() const { return open_; }
    QMenu* modeMenu() const { return modes_; }

    // The viewer window, created on first use.
    viewer::ViewerWindow& viewer();
    bool viewerOpen() const { return window_ != nullptr; }
    // Show the viewer on the newest capture of the active analyzer page (slot 0 from other pages).
    void showViewer();
    // A slot's capture was read out; the viewer takes it once the readout has been recorded.
    void captureRead(int slot);
    // Open a session file in the viewer, read on a worker behind a progress window; a file that
    // cannot be read gets the viewer's message. The viewer's fileOpened says how it ended.
    void openFile(const QString& path);
    // The same once the event loop runs: a file given on the command line opens after the main
    // window is up, so a message about a bad file has a window to stand on.
    void openWhenShown(const QString& path);
    // Asks which file to open; an empty name cancels. Tests replace the file dialog.
    std::function<QString()> OpenDialog;
    // Asked before a mode switch stops a capture or a generation that runs; true goes ahead. Tests
    // answer instead of a user.
    std::function<bool(const QString& question)> ConfirmModeSwitch;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSlot(int slot);
    // False when a run is active and the user keeps it.
    bool confirmModeSwitch(const QString& mode);

    TMainForm& form_;
    // The picture whose double click opens the viewer. Held apart from form_ because its events
    // still arrive while the window's base class destroys it, when form_'s members are gone.
    QObject* wave_;
    QMenu* view_;
    QAction* showViewer_;
    QAction* open_;
    QMenu* modes_;
    QActionGroup* modeGroup_;
    viewer::ViewerWindow* window_ = nullptr;
    int shownSlot_ = 0;
};

}  // namespace vantix::app

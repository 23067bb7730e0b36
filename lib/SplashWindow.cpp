// TSplashForm: caption, one message line and a bar 0..100, repainted synchronously.
#include "SplashWindow.h"

#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace vantix {
namespace {

constexpr int kClientWidth = 354;
constexpr int kClientHeight = 72;
constexpr int kFontPixels = 12;
// How long a show may wait for the window system to map the window.
constexpr int kExposeWaitMs = 500;

class TSplashForm final : public QDialog {
public:
    TSplashForm() : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint) {
        setObjectName(QStringLiteral("SplashForm"));
        setWindowTitle(QStringLiteral("ダウンロード"));
        setFixedSize(kClientWidth, kClientHeight);
        setBackgroundRole(QPalette::Button);
        setAutoFillBackground(true);
        QFont font;
        font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                          QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP"),
                          QStringLiteral("TakaoPGothic")});
        font.setPixelSize(kFontPixels);
        setFont(font);

        // Wider and taller than 252x12 so the longest Japanese message is not clipped.
        message = new QLabel(QStringLiteral("ロジックアナライザ回路をダウンロードしています。"), this);
        message->setObjectName(QStringLiteral("lblMessage"));
        message->setGeometry(16, 8, 321, 18);

        bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("ProgressBar"));
        bar->setGeometry(16, 32, 321, 25);
        bar->setRange(0, 100);
        bar->setValue(0);
    }

    QLabel* message;
    QProgressBar* bar;
};

// Swallows timer events while the window system maps the window, so no host timer runs.
class TimerShield final : public QObject {
public:
    TimerShield() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerShield() override { QCoreApplication::instance()->removeEventFilter(this); }
    TimerShield(const TimerShield&) = delete;
    TimerShield& operator=(const TimerShield&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

// Let the window system map the window, delivering neither input nor timers.
void waitUntilExposed(QWidget& form) {
    QWindow* window = form.windowHandle();
    if (window == nullptr || window->isExposed()) return;
    const TimerShield shield;
    const auto flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                       QEventLoop::X11ExcludeTimers;
    const QDeadlineTimer deadline(kExposeWaitMs);
    while (!window->isExposed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(flags);
        if (!window->isExposed()) ::usleep(1000);
    }
}

struct WindowState {
    QPointer<QApplication> app;  // the application the form was made in
    QPointer<TSplashForm> form;
};

// Never destroyed: the process's exit must not run Qt code after Qt has gone.
WindowState& state() {
    static WindowState* s = new WindowState;
    return *s;
}

// The form of the running QApplication on this thread, created on first use.
TSplashForm* currentForm() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
    WindowState& s = state();
    if (s.app != app) {
        s.form.clear();  // made under an application that is gone; Qt has torn down its window
        s.app = app;
    }
    if (s.form.isNull()) {
        s.form = new TSplashForm;
        // Gone before the application is, while Qt can still delete widgets.
        QObject::connect(app, &QCoreApplication::aboutToQuit, s.form.data(), &QObject::deleteLater);
    }
    return s.form.data();
}

class WindowProgress final : public Progress {
public:
    void show(std::string_view caption, std::string_view message) override {
        form_ = currentForm();
        if (form_.isNull()) return;
        form_->setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
        form_->message->setText(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            form_->move(screen->availableGeometry().center() - form_->rect().center());
        }
        form_->show();
        form_->raise();
        waitUntilExposed(*form_);
        form_->repaint();
    }
    void setProgress(int position) override {
        if (form_.isNull()) return;
        form_->bar->setValue(position);
        form_->repaint();
    }
    void close() override {
        if (!form_.isNull()) form_->hide();
        form_.clear();
    }

private:
    QPointer<TSplashForm> form_;
};

}  // namespace

Progress* splashWindow() {
    static WindowProgress* progress = new WindowProgress;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
    return progress;
}

void destroySplashWindow() {
    WindowState& s = state();
    if (!s.app.isNull() && !s.form.isNull() && QThread::currentThread() == s.app->thread())
        delete s.form.data();
    s.form.clear();
}

}  // namespace vantix

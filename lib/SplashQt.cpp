// SPDX-License-Identifier: MIT
// The progress window module: TSplashForm, a caption, one message line and a bar 0..100,
// repainted synchronously. Built as its own shared object so that the library links no Qt.
#include "lib/SplashModule.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <string_view>

namespace {

constexpr int kClientWidth = 354;
constexpr int kClientHeight = 72;
constexpr int kFontPixels = 12;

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

// Let the form paint at once: the window system's own expose reaches Qt later, through the
// host's event loop, and running that loop here would run the host's timers and handlers.
void paintWithoutEventLoop(QWidget& form) {
    if (!form.testAttribute(Qt::WA_Mapped)) form.setAttribute(Qt::WA_Mapped);
    form.repaint();
}

// The one form of the running QApplication on this thread, created on first use.
TSplashForm* currentForm();

class WindowProgress {
public:
    void show(std::string_view caption, std::string_view message) {
        form_ = currentForm();
        if (form_.isNull()) return;
        form_->setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
        form_->message->setText(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            form_->move(screen->availableGeometry().center() - form_->rect().center());
        }
        form_->show();
        paintWithoutEventLoop(*form_);
    }
    void setProgress(int position) {
        if (form_.isNull()) return;
        form_->bar->setValue(position);
        paintWithoutEventLoop(*form_);
    }
    void close() {
        if (!form_.isNull()) form_->hide();
        form_.clear();
    }

private:
    QPointer<TSplashForm> form_;
};

struct WindowState {
    QPointer<QApplication> app;  // the application the form was made in
    QPointer<TSplashForm> form;
    WindowProgress progress;
};

// Made on first use and freed only by destroySplashWindow, so no exit-time destructor of ours
// runs Qt code after Qt has gone.
WindowState*& statePointer() {
    static WindowState* state = nullptr;
    return state;
}

WindowState& state() {
    WindowState*& s = statePointer();
    if (s == nullptr) s = new WindowState;
    return *s;
}

QApplication* applicationOnThisThread() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app != nullptr && QThread::currentThread() == app->thread() ? app : nullptr;
}

TSplashForm* currentForm() {
    QApplication* app = applicationOnThisThread();
    if (app == nullptr) return nullptr;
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

int available() {
    return applicationOnThisThread() != nullptr ? 1 : 0;
}

void show(const char* caption, size_t captionSize, const char* message, size_t messageSize) {
    state().progress.show({caption, captionSize}, {message, messageSize});
}

void setProgress(int position) {
    state().progress.setProgress(position);
}

void close() {
    state().progress.close();
}

void destroy() {
    WindowState*& s = statePointer();
    if (s == nullptr) return;
    if (!s->app.isNull() && !s->form.isNull() && QThread::currentThread() == s->app->thread()) {
        delete s->form.data();
    }
    delete s;
    s = nullptr;
}

constexpr VantixSplashModule kModule = {
    VANTIX_SPLASH_MODULE_ABI, available, show, setProgress, close, destroy};

}  // namespace

extern "C" __attribute__((visibility("default"))) const VantixSplashModule* VantixSplashModuleEntry() {
    return &kModule;
}

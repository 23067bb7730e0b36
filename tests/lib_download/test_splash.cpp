// SPDX-License-Identifier: MIT
// The progress display: the text bar, and the window inside a QApplication (offscreen).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <string>

#include "lib/SplashWindow.h"
#include "lib/TextProgress.h"
#include "tests/lib_download/DownloadFixture.h"
#include "tests/lib_download/PlanRecorder.h"

namespace vantix::test {
namespace {

TEST(TextProgressBar, DrawsInPlaceAndEndsTheLine) {
    // Nobody reads until the bar is finished, which works because the few lines drawn fit in the
    // pipe's buffer.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        TextProgress bar(fds[1]);
        bar.setProgress(30);  // nothing is drawn before a show
        bar.show("ダウンロード", "回路");
        // The bar has twenty cells of 5% each, so 50 fills ten.
        bar.setProgress(50);
        bar.setProgress(100);
        bar.close();
        // A second close must add nothing: the expected text ends in a single newline.
        bar.close();
    }
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    // The loop ends when read returns 0, which needs the write end closed first; with it open,
    // read would wait forever.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(out,
              "\rダウンロード: 回路 [                    ]   0%"
              "\rダウンロード: 回路 [##########          ]  50%"
              "\rダウンロード: 回路 [####################] 100%\n");
}

// Standard error pointed at another descriptor for the fixture's lifetime.
class StderrRedirect {
public:
    // The initializer duplicates the old standard error before the body replaces it; the other way
    // round there would be nothing left to restore.
    explicit StderrRedirect(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
    ~StderrRedirect() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StderrRedirect(const StderrRedirect&) = delete;
    StderrRedirect& operator=(const StderrRedirect&) = delete;

private:
    // Owned by this object: the destructor puts it back on standard error and closes it.
    int saved_;
};

// Returns what is waiting in the descriptor. The writing end is still open in the callers, so the
// descriptor is made non-blocking and the read fails once it is empty, instead of waiting for
// more.
std::string drain(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
}

// Without a QApplication the display is a text bar when standard error is a terminal, else nothing.
TEST(ProgressChoice, TextBarOnlyOnATerminal) {
    // The choice of display depends on there being no application, so one left by an earlier test
    // would make this test meaningless.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        // The inner scope puts standard error back before the checks, so failure messages do not
        // end up in the pseudo-terminal.
        const StderrRedirect redirect(slave);
        splash().show("ダウンロード", "回路");
        splash().setProgress(50);
        splash().close();
    }
    const std::string terminal = drain(master);
    // Searched for rather than compared whole, as the output also holds the 0% drawing and the
    // terminal may change the line ending.
    EXPECT_NE(terminal.find("ダウンロード: 回路 [##########          ]  50%"), std::string::npos) << terminal;
    ::close(master);
    ::close(slave);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // A pipe is not a terminal. The display has just drawn on one, so this also shows that the
        // choice does not stick from the first use.
        const StderrRedirect redirect(fds[1]);
        splash().show("ダウンロード", "回路");
        splash().setProgress(50);
        splash().close();
    }
    EXPECT_EQ(drain(fds[0]), "");
    ::close(fds[0]);
    ::close(fds[1]);
}

// One QApplication per test, on the offscreen platform unless the environment names another.
class SplashWindowTest : public DownloadTest {
protected:
    void SetUp() override {
        // The platform is read when the QApplication is constructed, so it must be set before
        // that.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        DownloadTest::SetUp();
        // Comes after the base SetUp, so nothing set there can override it.
        setSplashForTesting(nullptr);  // the library's own display
        open();
        dir.write("TEST-340.ttf", fixtureLines(40));
        // The sum is worked out from the same 40 lines as the file above; change the number in
        // both calls together.
        sums["TEST-340.ttf"] = fixtureLinesSum(40);
    }
    void TearDown() override {
        DownloadTest::TearDown();
        // A widget must not outlive its QApplication, so the window goes before the application is
        // reset.
        destroySplashWindow();
        app.reset();
    }
    static std::string fixtureLines(int lines) {
        std::string text;
        for (int k = 0; k < lines; ++k) text += Fixture::line(16, k) + "\n";
        return text;
    }
    // Must use the same field count and line numbers as fixtureLines, or the sum no longer matches
    // the text.
    static uint32_t fixtureLinesSum(int lines) {
        uint32_t sum = 0;
        for (int k = 0; k < lines; ++k) sum += Fixture::sum(16, k);
        return sum;
    }
    // Looks the window up by object name among the application's top-level widgets, so it sees
    // what really exists, and gives null when none has been made.
    static QWidget* form() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("SplashForm")) return w;
        }
        return nullptr;
    }
    // This and bar() dereference form(), so they may be called only once the window exists.
    static QLabel* label() { return form()->findChild<QLabel*>(QStringLiteral("lblMessage")); }
    static QProgressBar* bar() { return form()->findChild<QProgressBar*>(QStringLiteral("ProgressBar")); }

    // QApplication keeps referring to argc and argv for as long as it lives, so they are members,
    // declared before app and destroyed after it.
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

TEST_F(SplashWindowTest, FormLayoutAndReadableText) {
    EXPECT_EQ(form(), nullptr) << "made on first use, not before";
    splash().show("ダウンロード", "ロジックアナライザ回路をダウンロードしています。");
    QWidget* f = form();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size(), QSize(354, 72));
    EXPECT_EQ(f->minimumSize(), f->maximumSize()) << "fixed size";
    EXPECT_EQ(QFontInfo(f->font()).family(), QStringLiteral("IPAPGothic"));
    // A size in pixels does not vary with the screen's resolution, so the text widths measured
    // below can be held against the pixel geometry.
    EXPECT_EQ(f->font().pixelSize(), 12);
    ASSERT_NE(label(), nullptr);
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(label()->pos(), QPoint(16, 8));
    EXPECT_EQ(bar()->geometry(), QRect(16, 32, 321, 25));
    EXPECT_EQ(bar()->minimum(), 0);
    EXPECT_EQ(bar()->maximum(), 100);
    const QFontMetrics metrics(label()->font());
    for (const char* text : {"ロジックアナライザ回路をダウンロードしています。",
                             "測定データを読み込んでいます。", "信号発生データを送信しています。"}) {
        // Every message the window is given must fit on one line of the label in the font actually
        // in use.
        EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(text)), label()->width()) << text;
    }
    EXPECT_GE(label()->height(), metrics.height());
    EXPECT_LE(label()->geometry().bottom(), bar()->geometry().top());
    splash().close();
    // The pointer is still used after close, which hides the window and does not delete it.
    EXPECT_FALSE(f->isVisible());
}

TEST_F(SplashWindowTest, DownloadShowsMovesAndClosesTheWindowWithoutRunningHostTimers) {
    int ticks = 0;
    QTimer hostTimer;
    QObject::connect(&hostTimer, &QTimer::timeout, [&ticks] { ++ticks; });
    // A timer with interval 0 fires on each pass of the event loop, so even one pass inside the
    // download would raise the tick count.
    hostTimer.start(0);
    QCoreApplication::processEvents();
    ASSERT_GT(ticks, 0) << "the host's timer runs in the host's loop";
    bool queuedRan = false;
    // Posted to the application but not yet delivered; it would run if the download handled the
    // host's posted events.
    QMetaObject::invokeMethod(
        app.get(), [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);

    const int before = ticks;
    int reached100 = 0;
    bool visibleThroughout = true;
    // The writer runs inside DownLoad, once for each frame sent, which lets the test look at the
    // window in mid-call.
    kit.writer = [&](const Transfer& t) {
        // The command is the low twelve bits of the little-endian first two bytes: F4 50 reads as
        // 0x50F4 and gives 244.
        const int code = (t.data[0] | (t.data[1] << 8)) & 0x0FFF;
        if (code == 241 || code == 245) return true;  // before the window is shown, or after it is closed
        visibleThroughout = visibleThroughout && form() != nullptr && form()->isVisible();
        // Each 244 frame overwrites the value, so what remains is the bar's position at the last
        // one.
        if (code == 244 && form() != nullptr) reached100 = bar()->value();
        return true;
    };
    EXPECT_EQ(download(8, 0x00010000, "折返しテスト"), VANTIX_OK);
    EXPECT_EQ(ticks, before) << "no host timer fired inside the call";
    EXPECT_FALSE(queuedRan) << "no host posted event ran inside the call";
    EXPECT_TRUE(visibleThroughout);
    EXPECT_EQ(reached100, 100);
    ASSERT_NE(form(), nullptr);
    EXPECT_FALSE(form()->isVisible());
    EXPECT_EQ(form()->windowTitle(), QStringLiteral("ダウンロード"));

    // The next operation shows its own caption and message, never the download's.
    splash().show("測定データ読込", "測定データを読み込んでいます。");
    splash().setProgress(5);
    EXPECT_TRUE(form()->isVisible());
    EXPECT_EQ(form()->windowTitle(), QStringLiteral("測定データ読込"));
    EXPECT_EQ(label()->text(), QStringLiteral("測定データを読み込んでいます。"));
    EXPECT_EQ(bar()->value(), 5);
    splash().close();
    QCoreApplication::processEvents();
    // Back in the host's loop the timer and the posted call both run: the download held them up
    // but did not lose them.
    EXPECT_GT(ticks, before);
    EXPECT_TRUE(queuedRan);
}

TEST_F(SplashWindowTest, SetProgressPaintsBeforeItReturns) {
    splash().show("信号発生データ送信", "信号発生データを送信しています。");
    splash().setProgress(0);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // This is the point (325, 44). The bar covers x 16 to 336 and y 32 to 56, so the point lies in
    // the part that is filled only near 100.
    const QPoint probe(16 + 321 - 12, 32 + 12);  // near the bar's right end
    // Takes the pixels from the screen, not from the widget, and no events are processed in
    // between, so only painting done within setProgress can show up.
    const QImage empty = screen->grabWindow(form()->winId()).toImage();
    splash().setProgress(100);
    const QImage full = screen->grabWindow(form()->winId()).toImage();
    ASSERT_FALSE(empty.isNull());
    EXPECT_NE(empty.pixel(probe), full.pixel(probe)) << "the filled bar is on screen without an event loop";
    splash().close();
}

TEST_F(SplashWindowTest, WindowGoesWithTheApplication) {
    splash().show("ダウンロード", "x");
    splash().close();
    ASSERT_NE(form(), nullptr);
    // The quit is queued for the first pass of the loop, so exec returns almost at once.
    QTimer::singleShot(0, app.get(), &QCoreApplication::quit);
    app->exec();
    EXPECT_EQ(form(), nullptr) << "deleted when the application quits";

    // An application that goes without quitting leaves a window the library only forgets.
    splash().show("ダウンロード", "y");
    splash().close();
    app.reset();
    // The application is already gone here, so this call must cope with a window whose application
    // no longer exists.
    destroySplashWindow();
    EXPECT_EQ(splashWindow(), nullptr) << "no QApplication, no window";

    // A new application gets a new window.
    app = std::make_unique<QApplication>(argc, argv);
    splash().show("測定データ読込", "z");
    // The window forgotten above must not be taken for a live one; show has to make another.
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->windowTitle(), QStringLiteral("測定データ読込"));
    splash().close();
}

}  // namespace
}  // namespace vantix::test

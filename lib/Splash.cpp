// SPDX-License-Identifier: MIT
// Picks the progress display at each show: the window, a terminal text bar, or nothing.
#include "lib/Splash.h"

#include <unistd.h>

#include "lib/SplashWindow.h"
#include "lib/TextProgress.h"

namespace vantix {
namespace {

Progress* testingProgress = nullptr;

class Dispatcher final : public Progress {
public:
    void show(std::string_view caption, std::string_view message) override {
        active_ = pick();
        if (active_ != nullptr) active_->show(caption, message);
    }
    void setProgress(int position) override {
        if (active_ != nullptr) active_->setProgress(position);
    }
    void close() override {
        if (active_ != nullptr) active_->close();
        active_ = nullptr;
    }

private:
    Progress* pick() {
        if (Progress* window = splashWindow()) return window;
        if (TextProgress::stderrIsTerminal()) return &text_;
        return nullptr;
    }

    Progress* active_ = nullptr;
    TextProgress text_{STDERR_FILENO};
};

}  // namespace

Progress& splash() {
    static Dispatcher dispatcher;  // holds no Qt object, so its exit-time destructor is harmless
    return testingProgress != nullptr ? *testingProgress : dispatcher;
}

void setSplashForTesting(Progress* progress) {
    testingProgress = progress;
}

}  // namespace vantix

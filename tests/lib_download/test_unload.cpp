// SPDX-License-Identifier: MIT
// The shared library loaded into a Qt host: its progress window goes when the library is
// unloaded, and unloading after the host's QApplication has gone touches no dead Qt.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using DownLoadFn = int32_t (*)(int32_t, uint32_t, const char*, const char*);

int splashForms() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == QLatin1String("SplashForm") ? 1 : 0;
    return n;
}

class LibraryInQtHost : public testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        library = ::dlopen(VANTIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        download = reinterpret_cast<DownLoadFn>(::dlsym(library, "DownLoad"));
        ASSERT_NE(download, nullptr);
    }
    void TearDown() override {
        if (library != nullptr) ::dlclose(library);
        app.reset();
    }
    // A download without an open device shows the window, then ends at its first checkpoint.
    void downloadWithoutDevice() {
        ASSERT_EQ(download(1, 0, "折返しテスト", VANTIX_CIRCUIT_DIR), 1041);
        ASSERT_EQ(splashForms(), 1);
    }

    int argc = 1;
    char name[8] = "host";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    void* library = nullptr;
    DownLoadFn download = nullptr;
};

TEST_F(LibraryInQtHost, UnloadDestroysTheWindow) {
    downloadWithoutDevice();
    ASSERT_EQ(::dlclose(library), 0);
    library = nullptr;
    EXPECT_EQ(splashForms(), 0);
}

TEST_F(LibraryInQtHost, UnloadAfterTheApplicationHasGone) {
    downloadWithoutDevice();
    app.reset();
    EXPECT_EQ(::dlclose(library), 0);
    library = nullptr;
}

TEST_F(LibraryInQtHost, QuittingApplicationTakesTheWindow) {
    downloadWithoutDevice();
    QMetaObject::invokeMethod(app.get(), &QCoreApplication::quit, Qt::QueuedConnection);
    app->exec();
    EXPECT_EQ(splashForms(), 0);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Where an export goes: a file staged and renamed only when complete, a pipe or any descriptor, a
// stream; and every write failure reported with the earlier file left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/export/SampleSlot.h"

namespace vantix::exporter {
namespace {

namespace fs = std::filesystem;
using test::comparable;
using test::readFile;

// Sends captures to paths, descriptors and streams and checks both the bytes that arrive and the
// reason returned on failure. Folder gives a test a private directory whose listing shows whether
// a temporary file stayed behind, throughPipe collects what goes to a descriptor, and
// FileSizeLimit makes writes fail while it is in scope. Most tests run over this list, because
// each format has to keep the same promises about its output.
constexpr Format kFormats[] = {Format::Sigrok, Format::Vcd, Format::Csv, Format::Png, Format::Ascii};

// A fresh folder of its own, removed with everything in it.
class Folder {
public:
    explicit Folder(const std::string& name) : path_(test::tempPath(name)) {
        // A folder left by an earlier process with the same number would make the file listings
        // wrong.
        fs::remove_all(path_);
        fs::create_directory(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    std::string operator/(const std::string& file) const { return (path_ / file).string(); }
    // Sorted, because directory_iterator gives entries in no specified order and the tests compare
    // whole lists.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// Everything written to a pipe, as standard output is when piped into another program.
std::string throughPipe(Format format, const Capture& capture, std::string* reason) {
    int ends[2];
    if (::pipe(ends) != 0) return "<no pipe>";
    std::string bytes;
    // The reader needs its own thread: a pipe holds a limited amount, so a writer with nobody
    // reading would block for good once it is full.
    std::thread reader([&] {
        char block[65536];
        ssize_t n;
        // read returns 0 only when the write end is closed, so this loop lasts until then.
        while ((n = ::read(ends[0], block, sizeof block)) > 0)
            bytes.append(block, static_cast<std::size_t>(n));
    });
    *reason = writeCaptureFd(ends[1], format, capture);
    ::close(ends[1]);
    // Comes after closing the write end, or the reader would never finish, and before bytes is
    // used, which the thread fills.
    reader.join();
    ::close(ends[0]);
    return bytes;
}

TEST(ExportOutputs, PipeAndStreamGetWhatTheFileGets) {
    const auto slot = test::randomSlot(12, 50000);
    const Capture capture{slot.get(), 12, 50000, 25, {"CLK"}};
    const Folder folder("outputs");
    for (Format format : kFormats) {
        const std::string path = folder / ("x." + std::string(formatName(format)));
        ASSERT_EQ(writeCapture(path, format, capture), "");
        // The file is the reference for the other two; comparable is needed because a session's
        // archive records the time of writing.
        const std::string file = comparable(format, readFile(path));
        std::string reason;
        EXPECT_TRUE(comparable(format, throughPipe(format, capture, &reason)) == file) << formatName(format);
        EXPECT_EQ(reason, "");
        std::ostringstream stream;
        EXPECT_EQ(writeCapture(stream, format, capture), "");
        EXPECT_TRUE(comparable(format, stream.str()) == file) << formatName(format);
    }
    EXPECT_EQ(folder.files().size(), std::size(kFormats));  // no temporary file is left behind
}

// A file size limit makes the file system refuse writes as a full disk does, without privileges.
class FileSizeLimit {
public:
    // Both the limit and the signal handler belong to the whole process, so keep the scope of an
    // instance short.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // report EFBIG instead of ending the process
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise it
        // again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // Restored after the limit, so that no write can meet the low limit with the default
        // handler, which ends the process.
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

TEST(ExportSafeFiles, AFailedWriteKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
    const auto slot = test::randomSlot(16, 20000);
    const Capture capture{slot.get(), 16, 20000, 5, {}};
    const Folder folder("safe");
    for (Format format : kFormats) {
        const std::string path = folder / ("good." + std::string(formatName(format)));
        test::writeText(path, "an earlier good file");
        std::string reason;
        {
            // Each format's output must be larger than this limit for the write to fail. The scope
            // closes before the checks, so their own output is not limited.
            const FileSizeLimit limit(1024);
            reason = writeCapture(path, format, capture);
        }
        EXPECT_EQ(reason, "cannot write " + path + ": File too large") << formatName(format);
        EXPECT_EQ(readFile(path), "an earlier good file") << formatName(format);
        // The earlier file must be the only entry, so the staged one has been removed.
        EXPECT_EQ(folder.files(), std::vector<std::string>{fs::path(path).filename().string()});
        fs::remove(path);
    }
}

TEST(ExportSafeFiles, DevicesAreWrittenInPlaceAndTheirFailuresReported) {
    const auto slot = test::randomSlot(8, 1000);
    const Capture capture{slot.get(), 8, 1000, 5, {}};
    for (Format format : kFormats) {
        EXPECT_EQ(writeCapture("/dev/null", format, capture), "") << formatName(format);
        // Every write to /dev/full fails with ENOSPC.
        EXPECT_EQ(writeCapture("/dev/full", format, capture),
                  "cannot write /dev/full: No space left on device")
            << formatName(format);
    }
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // A descriptor has no path, so the message gives its number. It is still open after the
    // failure and is closed here by the caller.
    EXPECT_EQ(writeCaptureFd(full, Format::Sigrok, capture),
              "cannot write descriptor " + std::to_string(full) + ": No space left on device");
    ::close(full);
    // Renaming a staged file over a device would leave a regular file in its place, which a test
    // run as root could really do.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(writeCapture(broken, Format::Csv, capture),
              "cannot write the output stream: the stream failed");
}

TEST(ExportSafeFiles, ReplaceTheFileALinkNamesKeepingItsPermissions) {
    const auto slot = test::slotFromBits({"01"});
    const Capture capture{slot.get(), 1, 2, 5, {}};
    const Folder folder("links");
    const std::string real = folder / "real.csv";
    const std::string link = folder / "link.csv";
    test::writeText(real, "old");
    ::chmod(real.c_str(), 0640);
    // The target is relative, so it is resolved from the link's folder and not from the working
    // directory.
    fs::create_symlink("real.csv", link);
    ASSERT_EQ(writeCapture(link, Format::Csv, capture), "");
    // A rename onto the link itself would replace it with a regular file and leave real.csv old.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), "time,CH1\n0.000000000,0\n0.000000005,1\n");
    // The replacement is a new file, so the mode 0640 has to be carried over from the old one.
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));

    // The umask is fixed to make the mode of a new file predictable: 0666 without 022 is 0644. The
    // previous value is put back right after the write.
    const mode_t umask = ::umask(022);
    ASSERT_EQ(writeCapture(folder / "new.csv", Format::Csv, capture), "");
    ::umask(umask);
    EXPECT_EQ(fs::status(folder / "new.csv").permissions(), fs::perms(0644));
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"link.csv", "new.csv", "real.csv"}));
    // Joining with an empty name leaves a path that ends in a slash and names no file.
    EXPECT_EQ(writeCapture(folder / "", Format::Csv, capture).find("cannot create "), 0u);

    // The check before a capture creates and removes the same temporary file a write would.
    EXPECT_EQ(checkOutput(folder / "later.vcd"), "");
    EXPECT_EQ(checkOutput("/dev/null"), "");
    EXPECT_EQ(checkOutput("/nonexistent/x.vcd"),
              "cannot create /nonexistent/x.vcd: No such file or directory");
    EXPECT_EQ(checkOutput(""), "cannot create : No such file or directory");
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"link.csv", "new.csv", "real.csv"}));
}

// A folder that takes no new file cannot have a file in it replaced safely, however writable the
// file is: the reason names the file and the folder. Root writes anywhere, so a child checks it as
// nobody then.
TEST(ExportSafeFiles, AFolderThatTakesNoNewFileIsNamedBesideTheFile) {
    const Folder folder("read-only");
    const std::string earlier = folder / "out.csv";
    test::writeText(earlier, "earlier");
    ::chmod(earlier.c_str(), 0666);
    const std::string name = fs::path(earlier).parent_path().string();
    ::chmod(name.c_str(), 0555);
    // The block runs in a child process, so dropping root does not affect later tests. The group
    // is changed first, because after setuid there would be no right to do it. Exit code 3 tells a
    // failed drop from a wrong message, which gives 1.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
            const std::string replaced = checkOutput(earlier);
            const std::string added = checkOutput(folder / "new.csv");
            std::fprintf(stderr, "%s\n%s\n", replaced.c_str(), added.c_str());
            std::_Exit(replaced == "cannot write " + earlier + ": folder " + name +
                                       " is not writable: Permission denied" &&
                               added == "cannot write " + (folder / "new.csv") + ": folder " + name +
                                            " is not writable: Permission denied"
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(name.c_str(), 0755);
    // The folder is writable again by now, which its destructor needs in order to delete the file
    // when not run as root.
    EXPECT_EQ(readFile(earlier), "earlier");
}

}  // namespace
}  // namespace vantix::exporter

// SPDX-License-Identifier: MIT
// The application's start-up followed by one capture with its readout, or by one generator run
// with its upload, through the real library on the virtual instrument, with every kind of transfer
// fault at sampled positions. Each run must end (the Run button back within a bounded number of
// timer ticks) either with the fault-free log and data, or with a message that is not the run's
// success; never "finished" with other data. Settings other than the start-up's are chosen before
// Run and what was captured or played is compared in time, so a setting the module did not take
// shows: the analyzer samples a signal that changes in time (SPI), not only in samples.
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/CommandSub.h"
#include "tests/app/AppTest.h"
#include "tests/app/VirtualProbe.h"
#include "tests/fault/FaultPositions.h"

using namespace vantix::app;
using namespace vantix::app::test;

namespace {

constexpr const char* kCaptured = "ロジアナ１ 測定が終わりました。";
constexpr const char* kGenerated = "信号発生１ 信号発生が終わりました。";
constexpr int kGeneratorPage = 4;
// short= counts replies; a start-up and a capture make fewer than this many.
constexpr uint64_t kReplyPositions = 64;
// SPI at 1 MHz on CH1..CH3: one repetition takes 25 us, a whole number of them fits in the step
// of the clock, so the signal looks the same from every status read while a capture at another
// interval looks different.
constexpr const char* kOptions = "clock=step:50ms,type=8,spi=1:2:3:1000000:A5";
constexpr std::chrono::milliseconds kClockStep{50};

// The generator's outputs every 5 ns through its last run (that starts at a step of the clock):
// the output interval and the length show in it, not only the words.
std::vector<uint32_t> playedInTime(int32_t module) {
    using vantix::virt::Nanos;
    const auto* device = probe::device();
    for (int step = 0; step < 100000; ++step) {
        const Nanos start = kClockStep * step;
        if (!device->generatorOutput(module, start)) continue;
        std::vector<uint32_t> out;
        for (Nanos t = start; const auto level = device->generatorOutput(module, t); t += Nanos{5})
            out.push_back(*level);
        return out;
    }
    return {};
}

struct Result {
    bool ended = false;  // the run ended within the tick budget
    QStringList log;
    // When the log says the run finished: slot 0's channels 1..8 for a capture; for a generator
    // run, its pattern memory and what the module plays.
    std::vector<uint32_t> data;
    // The transfers of choosing the settings, (first, last]: the end of the start-up.
    uint64_t settingsFrom = 0;
    uint64_t settingsTo = 0;
};

// Start the window on the virtual instrument with these faults and make one run on `slot`.
Result startAndRun(const QByteArray& faults, int slot) {
    Result r;
    const QByteArray options = kOptions + (faults.isEmpty() ? QByteArray() : "," + faults);
    if (!probe::configure(options.constData())) return r;
    TMainForm form(libraryApi());
    const bool generator = slot == kGeneratorPage;
    QPushButton* run = generator ? form.btnGenRun : form.btnAnaRun;
    form.PageControl->setCurrentIndex(slot);
    r.settingsFrom = probe::device()->transferCount();
    if (generator) {
        setComboText(form.cmbGenInterval, "10nS");
        setComboText(form.cmbGenTimes, "1回");
        setComboText(form.cmbGenDataCnt, "64");
    } else {
        setComboText(form.cmbAnaInterval, "100nS");
    }
    r.settingsTo = probe::device()->transferCount();
    if (run->isEnabled()) {
        run->click();
        for (int tick = 0; tick < 2000 && !run->isEnabled(); ++tick) form.timCheckEndTimer();
    }
    r.ended = run->isEnabled() || !form.timCheckEnd->isActive();
    r.log = logLines(form);
    if (!generator && r.log.contains(kCaptured)) {
        const int count = form.state().dataCountOf(0);
        for (int c = 0; c < 8; ++c)
            r.data.insert(r.data.end(), captureBuffer()[0][c], captureBuffer()[0][c] + count);
    } else if (generator && r.log.contains(kGenerated)) {
        const int32_t module = form.state().moduleOf(slot);
        r.data = probe::device()->patternMemory(module);
        const auto played = playedInTime(module);
        r.data.insert(r.data.end(), played.begin(), played.end());
    }
    form.close();
    return r;
}

}  // namespace

class AppFaultMatrix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("VANTIX_KIT", probe::path()); }

    void startUpAndRun_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QByteArray>("fault");
        for (const int slot : {0, kGeneratorPage}) {
            for (const char* f : {"fail", "unplug", "mute", "short"}) {
                const QString name =
                    (slot == 0 ? QStringLiteral("capture ") : QStringLiteral("generate ")) + f;
                QTest::newRow(qPrintable(name)) << slot << QByteArray(f);
            }
        }
    }
    void startUpAndRun() {
        QFETCH(int, slot);
        QFETCH(QByteArray, fault);
        const char* finished = slot == kGeneratorPage ? kGenerated : kCaptured;
        const Result clean = startAndRun({}, slot);
        QVERIFY(clean.log.contains(finished));
        QVERIFY(!clean.data.empty());
        const bool replies = fault == "short";
        const uint64_t count = replies ? kReplyPositions : probe::device()->transferCount();
        QVERIFY(count > 10);
        std::vector<uint64_t> tried = vantix::fault::faultPositions(count);
        if (replies) {
            tried.clear();
            for (uint64_t n = 1; n <= count; ++n) tried.push_back(n);
        } else {
            // Every setting chosen before Run, which a fault must not let the run pass over.
            QVERIFY(clean.settingsTo > clean.settingsFrom);
            for (uint64_t n = clean.settingsFrom + 1; n <= clean.settingsTo; ++n) tried.push_back(n);
            std::sort(tried.begin(), tried.end());
            tried.erase(std::unique(tried.begin(), tried.end()), tried.end());
        }
        QStringList shown;
        for (const uint64_t n : tried) shown << QString::number(n);
        qInfo().noquote() << "start-up and run make" << count << (replies ? "replies at most;" : "transfers;")
                          << fault << "at" << shown.join(' ');

        QStringList wrong;
        for (const uint64_t n : tried) {
            const QByteArray at = fault + "=" + QByteArray::number(static_cast<qulonglong>(n));
            const Result r = startAndRun(at, slot);
            QVERIFY2(r.ended, at.constData());
            if (r.log.contains(finished)) {
                if (r.data != clean.data || r.log != clean.log) wrong << QString::fromLatin1(at);
            } else {
                QVERIFY2(!r.log.isEmpty() && !r.log.last().isEmpty(), at.constData());
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable("reported as finished with other data at " + wrong.join(' ')));
    }
};

QTEST_MAIN(AppFaultMatrix)
#include "test_app_fault_matrix.moc"

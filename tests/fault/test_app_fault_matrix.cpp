// SPDX-License-Identifier: MIT
// The application's start-up followed by one capture with its readout, or by one generator run
// with its upload, through the real library on the virtual instrument, with every kind of transfer
// fault at sampled positions. Each run must end (the Run button back within a bounded number of
// timer ticks) either with the fault-free log and data, or with a message that is not the run's
// success; never "finished" with other data.
#include <QtTest>

#include <vector>

#include "AppTest.h"
#include "CommandSub.h"
#include "FaultPositions.h"
#include "VirtualProbe.h"

using namespace vantix::app;
using namespace vantix::app::test;

namespace {

constexpr const char* kCaptured = "ロジアナ１ 測定が終わりました。";
constexpr const char* kGenerated = "信号発生１ 信号発生が終わりました。";
constexpr int kGeneratorPage = 4;
// short= counts replies; a start-up and a capture make fewer than this many.
constexpr uint64_t kReplyPositions = 64;

struct Result {
    bool ended = false;  // the run ended within the tick budget
    QStringList log;
    // When the log says the run finished: slot 0's channels 1..8 for a capture; for a generator
    // run, its pattern memory and what the module plays.
    std::vector<uint32_t> data;
};

// Start the window on the virtual instrument with these faults and make one run on `slot`.
Result startAndRun(const QByteArray& faults, int slot) {
    Result r;
    const QByteArray options = "clock=step:50ms,type=8" + (faults.isEmpty() ? QByteArray() : "," + faults);
    if (!probe::configure(options.constData())) return r;
    TMainForm form(libraryApi());
    const bool generator = slot == kGeneratorPage;
    QPushButton* run = generator ? form.btnGenRun : form.btnAnaRun;
    form.PageControl->setCurrentIndex(slot);
    if (generator) setComboText(form.cmbGenTimes, "1回");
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
        const auto played = probe::device()->playedSamples(module);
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

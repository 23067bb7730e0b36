// SPDX-License-Identifier: MIT
// Saving the last capture from the File menu, against the recording stand-in.
#include <zip.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/CommandSub.h"
#include "app/SaveSub.h"
#include "tests/app/AppTest.h"

using namespace vantix::app;
using namespace vantix::app::test;

namespace {

constexpr int kSamples = 16;

// Channel c of the capture is bit c of the sample index: every sample differs from the last.
bool counterLevel(int channel, int sample) {
    return (sample >> channel) & 1;
}

// A window whose analyzer reads out a counter of kSamples samples; its status says "done".
struct SaveBench : Bench {
    SaveBench() : Bench({.anaDataCount = kSamples}) {
        lib.readout = [this](int32_t slot, uint8_t* samples) {
            enabledDuringReadout = form->mnuSave->isEnabled();
            uint8_t* base = samples + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES;
            for (int c = 0; c < 8; ++c)
                for (int i = 0; i < kSamples; ++i)
                    base[c * VANTIX_SAMPLES_PER_CHANNEL + i] = counterLevel(c, i) ? 0x5A : 0;
        };
    }
    // Run at the selector's interval and poll once: the capture is over and read out.
    void capture() {
        form->btnAnaRun->click();
        form->timCheckEndTimer();
    }
    // Save through the menu, the dialog answering path.
    void save(const QString& path) {
        form->SaveDialog = [path] { return path; };
        lib.clearCalls();
        form->mnuSave->trigger();
    }
    bool enabledDuringReadout = true;
};

QByteArray zipMember(const QString& path, const char* name) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) return "<no archive>";
    QByteArray bytes = "<missing>";
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name, 0)) {
            bytes.resize(static_cast<qsizetype>(stat.size));
            zip_fread(file, bytes.data(), stat.size);
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    return bytes;
}

struct Vcd {
    QString timescale;
    QStringList names;
    std::vector<std::vector<int>> levels;  // [channel][time], -1 where nothing was set yet
};

// The wires and their levels at samples 0..samples-1, each level held until its next change; a
// sample lasts unitsPerSample of the file's time units.
Vcd parseVcd(const QString& path, int samples, int unitsPerSample) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    Vcd vcd;
    QStringList ids;
    int time = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (line.startsWith("$timescale")) {
            vcd.timescale = words.mid(1, words.size() - 2).join(' ');
        } else if (line.startsWith("$var")) {
            ids << words[3];
            vcd.names << words[4];
            vcd.levels.emplace_back(samples, -1);
        } else if (line.startsWith('#')) {
            const int next = line.mid(1).toInt() / unitsPerSample;
            for (auto& channel : vcd.levels)
                for (int t = time + 1; t <= std::min(next, samples - 1); ++t) channel[t] = channel[t - 1];
            time = next;
        } else if (!line.isEmpty() && (line[0] == '0' || line[0] == '1') && time < samples) {
            const qsizetype c = ids.indexOf(line.mid(1));
            if (c >= 0) vcd.levels[c][time] = line[0] == '1';
        }
    }
    return vcd;
}

}  // namespace

class SaveTest : public QObject {
    Q_OBJECT

private slots:
    // Disabled until a readout; then it follows the active page, and it is off while a readout runs.
    void saveItemFollowsTheReadoutOfTheActiveSlot() {
        SaveBench b;
        const QList<QAction*> items = b.form->mnuFile->actions();
        QVERIFY(items.indexOf(b.form->mnuSave) >= 0);
        QVERIFY(items.indexOf(b.form->mnuSave) < items.indexOf(b.form->mnuExit));
        QCOMPARE(b.form->mnuSave->text(), QString("測定データを保存(&S)..."));
        QVERIFY(!b.form->mnuSave->isEnabled());

        b.anaStatus = 0x1;
        b.form->btnAnaRun->click();
        b.form->timCheckEndTimer();
        QVERIFY(!b.form->mnuSave->isEnabled());
        b.anaStatus = 0;
        b.form->timCheckEndTimer();
        QVERIFY(b.form->mnuSave->isEnabled());

        b.form->PageControl->setCurrentIndex(4);  // a generator page has no capture
        QVERIFY(!b.form->mnuSave->isEnabled());
        b.form->PageControl->setCurrentIndex(0);
        QVERIFY(b.form->mnuSave->isEnabled());
        b.anaStatus = 0x1;
        b.form->btnAnaRun->click();  // the last capture stays savable during the next one
        b.form->timCheckEndTimer();
        QVERIFY(b.form->mnuSave->isEnabled());
        b.enabledDuringReadout = true;
        b.anaStatus = 0;
        b.form->timCheckEndTimer();  // but not while the next one overwrites it
        QVERIFY(!b.enabledDuringReadout);
        QVERIFY(b.form->mnuSave->isEnabled());
    }

    // Names come from the grid, the period from the interval of the capture's Run, whatever
    // the selector shows and whatever Run follows.
    void savesSessionAndVcdOfTheCapture() {
        SaveBench b;
        b.form->sgrSignal->setItem(1, 1, new QTableWidgetItem("CLK"));
        b.form->sgrSignal->setItem(2, 1, new QTableWidgetItem("  "));
        b.form->sgrSignal->setItem(3, 1, new QTableWidgetItem("DATA"));
        b.form->cmbAnaInterval->setCurrentIndex(6);  // 500nS
        b.capture();
        b.form->cmbAnaInterval->setCurrentIndex(0);
        b.anaStatus = 0x1;
        b.form->btnAnaRun->click();

        QTemporaryDir dir;
        const QString sr = dir.filePath("run.sr");
        b.save(sr);
        QCOMPARE(b.log().last(), "ロジアナ１ 測定データを保存しました。" + sr);
        QVERIFY(b.lib.calls.empty());
        const QByteArray metadata = zipMember(sr, "metadata");
        QVERIFY2(metadata.contains("samplerate=2 MHz\n"), metadata.constData());
        QVERIFY(metadata.contains("probe1=CLK\nprobe2=CH2\nprobe3=DATA\nprobe4=CH4\n"));
        QVERIFY(metadata.contains("total probes=8\n"));
        QByteArray counter;
        for (int i = 0; i < kSamples; ++i) counter.append(static_cast<char>(i));
        QCOMPARE(zipMember(sr, "logic-1-1"), counter);

        const QString vcdPath = dir.filePath("run.vcd");
        b.save(vcdPath);
        QCOMPARE(b.log().last(), "ロジアナ１ 測定データを保存しました。" + vcdPath);
        const Vcd vcd = parseVcd(vcdPath, kSamples, 5);
        QCOMPARE(vcd.timescale, QString("100 ns"));  // 500 ns as GTKWave takes it: five units of 100 ns
        QCOMPARE(vcd.names, (QStringList{"CLK", "CH2", "DATA", "CH4", "CH5", "CH6", "CH7", "CH8"}));
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < kSamples; ++i)
                QVERIFY2(vcd.levels[c][i] == int{counterLevel(c, i)},
                         qPrintable(QString("CH%1 #%2").arg(c + 1).arg(i)));
    }

    void unsavableChoicesChangeNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("logged");
        const QString cannot = "ロジアナ１ 測定データを保存できません: cannot ";
        QTest::newRow("session in a missing folder") << "missing/run.sr" << cannot;
        QTest::newRow("VCD in a missing folder") << "missing/run.vcd" << cannot;
        QTest::newRow("no format") << "run.bin"
                                   << "ロジアナ１ 測定データを保存できません: 拡張子で形式を指定してください";
        QTest::newRow("cancelled") << ""
                                   << "";
    }
    // A failure is one log line; no file, no folder, no device traffic, the item still enabled.
    void unsavableChoicesChangeNothing() {
        QFETCH(QString, name);
        QFETCH(QString, logged);
        SaveBench b;
        b.capture();
        const QStringList before = b.log();
        QTemporaryDir dir;
        b.save(name.isEmpty() ? QString() : dir.filePath(name));
        if (logged.isEmpty()) {
            QCOMPARE(b.log(), before);
        } else {
            QCOMPARE(b.log().size(), before.size() + 1);
            QVERIFY2(b.log().last().startsWith(logged), qPrintable(b.log().last()));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
        QVERIFY(b.lib.calls.empty());
        QVERIFY(b.form->mnuSave->isEnabled());
    }

    // The dialog offers the four formats; a bare name takes the chosen filter's extension.
    void dialogOffersTheFormats_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("bare name") << "run"
                                   << "run.vcd";
        QTest::newRow("own extension wins") << "run.csv"
                                            << "run.csv";
    }
    void dialogOffersTheFormats() {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        QStringList offered;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                if (modal) modal->close();  // not the dialog: end the wait, the comparison fails
                return;
            }
            offered = dialog->nameFilters();
            dialog->setDirectory(dir.path());
            dialog->selectNameFilter("VCD (*.vcd)");
            dialog->selectFile(typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QCOMPARE(AskCapturePath(nullptr), dir.filePath(chosen));
        QCOMPARE(offered,
                 (QStringList{"sigrok session (*.sr)", "VCD (*.vcd)", "CSV (*.csv)", "PNG (*.png)"}));
    }
};

QTEST_MAIN(SaveTest)
#include "test_save.moc"

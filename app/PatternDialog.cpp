// SPDX-License-Identifier: MIT
// The pattern dialog: every edit builds the pattern again; the preview is the traces as the
// export draws them, one pixel a word, the generator's channels from CH1.
#include "app/PatternDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/Main.h"
#include "capture/LogicCapture.h"
#include "export/TracePicture.h"
#include "pattern/SignalText.h"
#include "session/Choices.h"

namespace vantix::app {
namespace {

constexpr int64_t kPreviewWords = 4096;  // enough for a message's start; the rest scrolls out of use

// The pattern's first words as a picture of the traces.
QImage previewOf(const pattern::Pattern& p, int channels) {
    // Bytes for one word of all channels. The loop below reads a row for each channel, so p.rows
    // must hold at least that many, including channels without a source.
    const int unit = capture::unitSizeFor(channels);
    const int64_t words = std::min(p.words, kPreviewWords);
    // Starts at zero, so only high bits need writing and a row shorter than words stays low to the
    // end.
    std::vector<uint8_t> data(static_cast<std::size_t>(words * unit), 0);
    for (int c = 0; c < channels; ++c) {
        const auto& row = p.rows[static_cast<std::size_t>(c)];
        // Channel c goes to bit c % 8 of byte c / 8 within its word. With two bytes a word, c = 10
        // in word 5 sets bit 2 of byte 5 * 2 + 1 = 11.
        for (int64_t i = 0; i < words && i < static_cast<int64_t>(row.size()); ++i)
            if (row[static_cast<std::size_t>(i)])
                data[i * unit + c / 8] |= static_cast<uint8_t>(1u << (c % 8));
    }
    // The rate is the number of intervals in a second: 100 ns gives 10,000,000. intervalNs must
    // not be zero here.
    const auto capture = exporter::packedCapture(data.data(), unit, words, channels,
                                                 static_cast<uint64_t>(1'000'000'000 / p.intervalNs));
    return exporter::tracePicture(capture);
}

}  // namespace

// Creates the widgets first and connects them last, because rebuild writes to the report, the
// preview and the button. The closing rebuild call puts the dialog into its state for an empty
// source box, with btnWrite disabled.
PatternDialog::PatternDialog(const pattern::GeneratorShape& generator, bool continuous, QWidget* parent)
    : QDialog(parent), generator_(generator), continuous_(continuous) {
    setObjectName(QStringLiteral("dlgPattern"));
    setWindowTitle(QStringLiteral("パターン作成"));
    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(
        QStringLiteral("1行に1つの信号源 (例: CH1=clock:1MHz, CH2=uart:115200:Hello\\r\\n, CH3..CH6=counter, "
                       "CH1..CH3=spi:1MHz:A55A, CH4..CH5=i2c:100kHz:50:W:0102; CH1..CH8=capture:0:4000 は"
                       "ロジアナ１の最後の測定データ)"),
        this);
    help->setWordWrap(true);
    layout->addWidget(help);
    edtSources = new QPlainTextEdit(this);
    edtSources->setObjectName(QStringLiteral("edtSources"));
    edtSources->setFixedHeight(90);
    layout->addWidget(edtSources);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("発生間隔"), this));
    cmbInterval = new QComboBox(this);
    cmbInterval->setObjectName(QStringLiteral("cmbInterval"));
    // The number travels as item data, 0 for this entry and nanoseconds for the others, so rebuild
    // never has to parse the shown text.
    cmbInterval->addItem(QStringLiteral("自動"), QVariant::fromValue<qlonglong>(0));
    for (const auto& choice : session::generatorIntervals())
        cmbInterval->addItem(QString::fromUtf8(choice.text.data(), static_cast<int>(choice.text.size())),
                             QVariant::fromValue<qlonglong>(choice.ns));
    row->addWidget(cmbInterval);
    row->addStretch();
    layout->addLayout(row);

    scrPreview = new QScrollArea(this);
    scrPreview->setObjectName(QStringLiteral("scrPreview"));
    // Has no parent yet; setWidget below hands it to the scroll area.
    imgPreview = new QLabel;
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    scrPreview->setWidget(imgPreview);
    scrPreview->setMinimumHeight(150);
    // The only widget with a stretch factor, so it takes the height gained when the dialog grows.
    layout->addWidget(scrPreview, 1);

    memReport = new QPlainTextEdit(this);
    memReport->setObjectName(QStringLiteral("memReport"));
    memReport->setReadOnly(true);
    memReport->setFixedHeight(110);
    layout->addWidget(memReport);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnWrite = new QPushButton(QStringLiteral("書き込む"), this);
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnWrite);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(680, 520);

    connect(edtSources, &QPlainTextEdit::textChanged, this, &PatternDialog::rebuild);
    connect(cmbInterval, &QComboBox::currentIndexChanged, this, &PatternDialog::rebuild);
    connect(btnWrite, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    rebuild();
}

// Parses the sources line by line, builds only when no line was refused, then shows either the
// pattern or the reasons. Problems are collected over all lines, so the user sees them together.
void PatternDialog::rebuild() {
    // Dropped first, so a refused edit cannot leave the pattern of the earlier text behind for
    // built() to return.
    built_.reset();
    pattern::Request q;
    q.generator = generator_;
    q.language = pattern::Language::Japanese;
    q.intervalNs = cmbInterval->currentData().toLongLong();
    q.intervalsNs.clear();
    for (const auto& choice : session::generatorIntervals()) q.intervalsNs.push_back(choice.ns);
    QStringList problems;
    const QStringList lines = edtSources->toPlainText().split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty()) continue;
        std::string error;
        if (auto source = pattern::parseSignal(line.toStdString(), &error, pattern::Language::Japanese)) {
            // Points into source, so the recording has to be filled in before source is moved into
            // the request. It is given a pointer to the samples in lastCapture, not a copy made
            // here. Without a capture the replay stays as parsed.
            auto* replay = std::get_if<pattern::Replay>(&source->kind);
            if (replay && lastCapture) {
                replay->recording = {lastCapture->data.data(), lastCapture->unitSize, lastCapture->channels,
                                     lastCapture->sampleCount, lastCapture->sampleRateHz};
            }
            q.sources.push_back(std::move(*source));
        } else {
            problems << QStringLiteral("%1行目: ").arg(n + 1) + QString::fromStdString(error);
        }
    }
    // An empty box gives neither problems nor sources: nothing is built, the report stays blank
    // and btnWrite is disabled.
    if (problems.isEmpty() && !q.sources.empty()) {
        pattern::BuildResult r = pattern::build(q);
        if (r.pattern) {
            built_ = std::move(r.pattern);
        } else {
            problems << QString::fromStdString(r.error);
        }
    }
    btnWrite->setEnabled(built_.has_value());
    if (!built_) {
        memReport->setPlainText(problems.join(QLatin1Char('\n')));
        // Removes the traces of the last good pattern, which no longer match the text.
        imgPreview->clear();
        imgPreview->adjustSize();
        return;
    }
    QStringList report;
    for (const auto& line : pattern::describe(*built_, generator_, continuous_))
        report << QString::fromStdString(line);
    memReport->setPlainText(report.join(QLatin1Char('\n')));
    imgPreview->setPixmap(QPixmap::fromImage(previewOf(*built_, generator_.channels)));
    // The scroll area does not resize its widget, so the label must grow to the pixmap itself for
    // the scroll bars to cover it all.
    imgPreview->adjustSize();
}

// Fills the tab as a user would: a combo box whose text changes here runs its connected handler,
// which acts on the slot of the page on show.
void ApplyPattern(TMainForm& form, const pattern::Pattern& p) {
    QStringList lines;
    for (const auto& line : pattern::patternLines(p)) lines << QString::fromStdString(line);
    form.memGenData->setPlainText(lines.join(QLatin1Char('\n')));
    const auto intervals = session::generatorIntervals();
    // The box was filled from the same list in the same order, so i is also the item index. If no
    // interval equals the pattern's, the selection stays as it was.
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        if (intervals[i].ns == p.intervalNs) form.cmbGenInterval->setCurrentIndex(static_cast<int>(i));
    }
    // A length of zero leaves the box as it is.
    if (p.lengthWords > 0) form.cmbGenDataCnt->setCurrentText(QString::number(p.lengthWords));
    if (form.session().playsAddressRange(form.PageControl->currentIndex())) {
        form.edtGenStartAD->setText(QString::number(p.startAddress));
        form.edtGenEndAD->setText(QString::number(p.endAddress));
    }
}

void OpenPatternDialog(TMainForm& form) {
    const int slot = std::max(form.PageControl->currentIndex(), session::kFirstGeneratorSlot);
    const session::Session& s = form.session();
    pattern::GeneratorShape shape;  // the start-up default's 8 channels of 256 words without a generator
    if (s.hasGenerator(slot)) {
        shape = {s.channelsOf(slot), s.dataCountOf(slot), s.playsAddressRange(slot),
                 QStringLiteral("信号発生%1").arg(slot - session::kFirstGeneratorSlot + 1).toStdString(),
                 s.samplesPerAddress(slot)};
    }
    PatternDialog dialog(shape, form.cmbGenTimes->currentIndex() == 1, &form);
    const AppState& state = form.state();
    if (state.hasCapture(0)) {
        const exporter::Capture capture{session::captureBuffer()[0],
                                        state.channelsOf(0),
                                        state.dataCountOf(0),
                                        exporter::analyzerPeriodNs(state.CaptureInterval[0]),
                                        {}};
        dialog.lastCapture = capture::logicCaptureFromSlot(capture);
        dialog.rebuild();
    }
    if (dialog.exec() == QDialog::Accepted && dialog.built()) ApplyPattern(form, *dialog.built());
}

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
// Saving a capture with the export module.
#include "app/SaveSub.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTableWidget>

#include "app/Main.h"
#include "export/CaptureExport.h"

namespace vantix::app {
namespace {

// Turns a slot's captured samples into a file in three steps: form.SaveDialog supplies a path, the
// exporter derives the format from that path, and the outcome goes to the form's log. The filter
// table serves the dialog alone, so the chosen filter affects the format only through the
// extension it leaves in the path.
struct Filter {
    const char* text;
    const char* suffix;
};
constexpr Filter kFilters[] = {
    {"sigrok session (*.sr)", "sr"}, {"VCD (*.vcd)", "vcd"}, {"CSV (*.csv)", "csv"}, {"PNG (*.png)", "png"}};

}  // namespace

QString AskCapturePath(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("測定データを保存"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const Filter& f : kFilters) filters << QString::fromLatin1(f.text);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString path = dialog.selectedFiles().constFirst();
    // A typed extension wins over the selected filter: under the VCD filter "run.csv" stays as it
    // is, while "run" becomes "run.vcd".
    if (QFileInfo(path).suffix().isEmpty()) {
        for (const Filter& f : kFilters) {
            if (dialog.selectedNameFilter() == QLatin1String(f.text))
                path += QStringLiteral(".") + QLatin1String(f.suffix);
        }
    }
    return path;
}

std::vector<std::string> SignalNames(const TMainForm& form) {
    std::vector<std::string> names;
    for (int row = 1; row <= 8; ++row) {
        // A row without an item still adds an empty string, so the result has eight entries and
        // names[0] belongs to channel 1.
        const QTableWidgetItem* item = form.sgrSignal->item(row, 1);
        names.push_back(item ? item->text().trimmed().toStdString() : std::string());
    }
    return names;
}

void SaveCapture(TMainForm& form, int slot) {
    AppState& state = form.state();
    if (!state.hasCapture(slot) || !form.SaveDialog) return;
    const QString path = form.SaveDialog();
    if (path.isEmpty()) return;

    const QString caption = form.pageCaption(slot);
    const std::string file = QFile::encodeName(path).toStdString();
    // An empty reason counts as success further down, so a failure has to leave text in it.
    QString reason;
    if (const auto format = exporter::formatByPath(file)) {
        const exporter::Capture capture{
            captureBuffer()[slot], state.channelsOf(slot), state.dataCountOf(slot),
            exporter::analyzerPeriodNs(state.CaptureInterval[slot]), SignalNames(form)};
        reason = QString::fromLocal8Bit(exporter::writeCapture(file, *format, capture));
    } else {
        reason = QStringLiteral("拡張子で形式を指定してください（.sr .vcd .csv .png）");
    }
    if (reason.isEmpty()) {
        form.LogMessage(caption + QStringLiteral(" 測定データを保存しました。") + path);
    } else {
        form.LogMessage(caption + QStringLiteral(" 測定データを保存できません: ") + reason);
    }
}

}  // namespace vantix::app

// SPDX-License-Identifier: MIT
#include "viewer/DecoderDialog.h"

#include <algorithm>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "decode/Decoders.h"
#include "viewer/Stacks.h"

namespace vantix::viewer {
namespace {

// Where an item stands in the list as installed (by id), and how well it matches the search.
constexpr int kOrderRole = Qt::UserRole + 1;
constexpr int kRankRole = Qt::UserRole + 2;

// Sorted by how well it matches, then as installed.
class DecoderItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override {
        const int rank = data(kRankRole).toInt(), otherRank = other.data(kRankRole).toInt();
        return rank != otherRank ? rank < otherRank
                                 : data(kOrderRole).toInt() < other.data(kOrderRole).toInt();
    }
};

// Lets the user pick a protocol decoder, assign its channels and options, and choose what a
// stacked decoder reads from. The search text ranks the list and moves the current item; that
// change makes showDecoder rebuild the form for the chosen decoder. setup then reads the form's
// widgets into a DecoderSetup or puts the reason for failure in the problem label, and accept
// closes the dialog only when setup succeeds. The form's widgets live until the next choice, so
// pointers to them must not be kept across one.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A value typed as the option's default; nullopt when the text is not of that type.
std::optional<decode::OptionValue> parseValue(const decode::OptionValue& like, const QString& text) {
    bool ok = true;
    if (std::holds_alternative<int64_t>(like)) {
        // Base 0 follows C prefixes: "0x1F" is 31 and "010" is 8.
        const qlonglong v = text.trimmed().toLongLong(&ok, 0);
        return ok ? std::optional<decode::OptionValue>(static_cast<int64_t>(v)) : std::nullopt;
    }
    if (std::holds_alternative<double>(like)) {
        const double v = text.trimmed().toDouble(&ok);
        return ok ? std::optional<decode::OptionValue>(v) : std::nullopt;
    }
    // Text is kept as typed, spaces included, and cannot fail.
    return decode::OptionValue(text.toStdString());
}

// "i2c" or "uart / spi": what a stacked decoder reads.
QString inputsText(const decode::DecoderInfo& info) {
    QStringList inputs;
    for (const std::string& input : info.inputs) inputs << qs(input);
    return inputs.join(QStringLiteral(" / "));
}

// Shared by showDecoder, which shows it as soon as the decoder is chosen, and setup, which repeats
// it when asked for a result.
QString nothingToStackOn(const decode::DecoderInfo& info) {
    return QStringLiteral("%1 は %2 を読みます。それを出力する解析を先に追加してください")
        .arg(qs(info.name), inputsText(info));
}

}  // namespace

// Returns the index of the first name equal to the channel's id or name, ignoring case and outer
// spaces. The -1 for no match is also the value the form uses for an unassigned channel.
int defaultChannel(const decode::ChannelInfo& channel, const std::vector<std::string>& names) {
    for (std::size_t c = 0; c < names.size(); ++c) {
        const QString name = qs(names[c]).trimmed();
        if (name.compare(qs(channel.id), Qt::CaseInsensitive) == 0 ||
            name.compare(qs(channel.name), Qt::CaseInsensitive) == 0)
            return static_cast<int>(c);
    }
    return -1;
}

DecoderDialog::DecoderDialog(std::vector<std::string> names, std::vector<decode::Stack> stacks,
                             QWidget* parent)
    : QDialog(parent), names_(std::move(names)), stacks_(std::move(stacks)) {
    setWindowTitle(QStringLiteral("プロトコル解析"));
    resize(560, 520);
    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setObjectName("search");
    search_->setPlaceholderText(QStringLiteral("デコーダを検索"));
    search_->setClearButtonEnabled(true);
    list_ = new QListWidget(this);
    list_->setObjectName("decoders");
    // A decoder with many channels and options fills the form below; the list keeps eight rows.
    list_->setMinimumHeight(list_->fontMetrics().height() * 8 + 2 * list_->frameWidth() + 8);
    // The description and the form scroll under the list: a decoder with many channels (Z80 has 29)
    // would otherwise push the buttons off the screen.
    auto* scroll = formScroll_ = new QScrollArea(this);
    scroll->setObjectName("form");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* formPage = new QWidget(scroll);
    auto* formLayout = new QVBoxLayout(formPage);
    formLayout->setContentsMargins(0, 0, 0, 0);
    description_ = new QLabel(formPage);
    description_->setWordWrap(true);
    form_ = new QFormLayout;
    formLayout->addWidget(description_);
    formLayout->addLayout(form_);
    formLayout->addStretch(1);
    scroll->setWidget(formPage);
    scroll->hide();
    problem_ = new QLabel(this);
    problem_->setObjectName("problem");
    problem_->setStyleSheet(QStringLiteral("color: #c03030"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(QStringLiteral("追加"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    layout->addWidget(search_);
    layout->addWidget(list_, 1);
    layout->addWidget(scroll, 2);
    layout->addWidget(problem_);
    layout->addWidget(buttons);

    std::string error;
    for (const decode::DecoderInfo& info : decode::installedDecoders(&error)) {
        QString text = qs(info.name) + QStringLiteral(" — ") + qs(info.longName);
        if (!info.readsSamples()) text += QStringLiteral("（%1 に積み重ね）").arg(inputsText(info));
        auto* item = new DecoderItem(text, list_);
        item->setData(Qt::UserRole, qs(info.id));
        item->setToolTip(qs(info.desc));
    }
    if (!error.empty()) problem_->setText(QStringLiteral("デコーダを読み込めません: ") + qs(error));
    // Wide enough for the longest entry (a decoder stacked on another names it), so the list has no
    // horizontal scroll bar to take one of its rows.
    const int listed = list_->sizeHintForColumn(0) + 2 * list_->frameWidth() +
                       list_->verticalScrollBar()->sizeHint().width() + 2 * layout->contentsMargins().left();
    resize(std::max(width(), listed), height());

    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setData(kOrderRole, i);
    connect(search_, &QLineEdit::textChanged, this, &DecoderDialog::filter);
    connect(list_, &QListWidget::currentItemChanged, this, &DecoderDialog::showDecoder);
    connect(buttons, &QDialogButtonBox::accepted, this, &DecoderDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DecoderDialog::reject);
}

void DecoderDialog::filter(const QString& text) {
    // The matches listed best first, in the order installed within a rank: an exact id or name,
    // then a prefix, then the others; the first of them becomes the choice.
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const std::string id = item->data(Qt::UserRole).toString().toStdString();
        const decode::DecoderInfo* info = decode::findDecoder(id);
        const int rank =
            decoderMatchRank(text.toStdString(), id, info ? info->name : id, item->text().toStdString());
        item->setData(kRankRole, rank < 0 ? 3 : rank);
    }
    list_->sortItems();
    QListWidgetItem* best = nullptr;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setHidden(item->data(kRankRole).toInt() > 2);
        if (!best && !item->isHidden()) best = item;
    }
    list_->setCurrentItem(best);
    if (best) list_->scrollToItem(best);
}

// Rows hidden by the current search do not count, so an installed decoder can still give false. On
// success the selection change fills the form.
bool DecoderDialog::selectDecoder(const QString& id) {
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->data(Qt::UserRole).toString() == id && !list_->item(i)->isHidden()) {
            list_->setCurrentRow(i);
            return true;
        }
    }
    return false;
}

void DecoderDialog::showDecoder() {
    while (form_->rowCount() > 0) form_->removeRow(0);
    channels_.clear();
    options_.clear();
    stackOn_ = nullptr;
    problem_->clear();
    ok_->setEnabled(true);
    QListWidgetItem* item = list_->currentItem();
    shown_ = item ? decode::findDecoder(item->data(Qt::UserRole).toString().toStdString()) : nullptr;
    description_->setText(shown_ ? qs(shown_->desc) : QString());
    formScroll_->setVisible(shown_ != nullptr);  // the list takes the room while nothing is chosen
    if (!shown_) return;
    if (!shown_->readsSamples()) {
        stackOn_ = new QComboBox(this);
        stackOn_->setObjectName("stackOn");
        for (const int s : stackTargets(stacks_, *shown_)) {
            const decode::Stack& stack = stacks_[static_cast<std::size_t>(s)];
            stackOn_->addItem(qs(stackTitle(stack, static_cast<int>(stack.size()) - 1)), s);
        }
        form_->addRow(QStringLiteral("積み重ね先"), stackOn_);
        if (stackOn_->count() == 0) {
            stackOn_->setEnabled(false);
            problem_->setText(nothingToStackOn(*shown_));
            ok_->setEnabled(false);
        }
    }
    for (const decode::ChannelInfo& channel : shown_->channels) {
        auto* box = new QComboBox(this);
        box->setObjectName(qs("channel-" + channel.id));
        box->addItem(QStringLiteral("なし"), -1);
        for (std::size_t c = 0; c < names_.size(); ++c) box->addItem(qs(names_[c]), static_cast<int>(c));
        box->setCurrentIndex(defaultChannel(channel, names_) + 1);
        box->setToolTip(qs(channel.desc));
        form_->addRow(qs(channel.name) + (channel.required ? QStringLiteral(" *") : QString()), box);
        channels_.emplace_back(channel.id, box);
    }
    for (const decode::OptionInfo& option : shown_->options) {
        QWidget* editor;
        const QString initial = qs(decode::optionText(option.defaultValue));
        if (!option.values.empty()) {
            auto* box = new QComboBox(this);
            for (const auto& value : option.values) box->addItem(qs(decode::optionText(value)));
            box->setCurrentText(initial);
            editor = box;
        } else {
            editor = new QLineEdit(initial, this);
        }
        editor->setObjectName(qs("option-" + option.id));
        editor->setToolTip(qs(option.desc));
        form_->addRow(qs(option.desc), editor);
        options_.emplace_back(&option, editor);
    }
    // Room for the form as far as the screen allows, once its new rows are shown; the rest scrolls.
    QTimer::singleShot(0, this, [this] {
        const int wanted = layout()->sizeHint().height() - formScroll_->sizeHint().height() +
                           formScroll_->widget()->sizeHint().height();
        const QScreen* shown = screen();
        if (!shown || height() >= wanted) return;
        const QRect room = shown->availableGeometry();
        resize(width(), std::min(wanted, room.height() * 9 / 10));
        if (frameGeometry().bottom() > room.bottom())
            move(x(), std::max(room.top(), room.bottom() - frameGeometry().height()));
    });
}

// Gives nullptr for an id the shown decoder lacks and when none is shown.
QComboBox* DecoderDialog::channelBox(const QString& id) const {
    for (const auto& [channel, box] : channels_) {
        if (qs(channel) == id) return box;
    }
    return nullptr;
}

QWidget* DecoderDialog::optionEditor(const QString& id) const {
    for (const auto& [option, editor] : options_) {
        if (qs(option->id) == id) return editor;
    }
    return nullptr;
}

std::optional<decode::DecoderSetup> DecoderDialog::setup() {
    if (!shown_) {
        problem_->setText(QStringLiteral("デコーダを選んでください"));
        return std::nullopt;
    }
    if (stackOn_ && stackOn_->count() == 0) {
        problem_->setText(nothingToStackOn(*shown_));
        return std::nullopt;
    }
    decode::DecoderSetup out;
    out.id = shown_->id;
    for (const auto& [channel, box] : channels_) {
        const int bit = box->currentData().toInt();
        if (bit >= 0) out.channels[channel] = bit;
    }
    for (const auto& [option, editor] : options_) {
        const auto* box = qobject_cast<QComboBox*>(editor);
        const QString text = box ? box->currentText() : static_cast<QLineEdit*>(editor)->text();
        const auto value =
            box ? std::optional<decode::OptionValue>(
                      option->values[static_cast<std::size_t>(std::max(0, box->currentIndex()))])
                : parseValue(option->defaultValue, text);
        if (!value) {
            problem_->setText(QStringLiteral("「%1」の値「%2」は使えません").arg(qs(option->desc), text));
            return std::nullopt;
        }
        out.options[option->id] = *value;
    }
    if (const std::string problem = setupProblem(*shown_, out, names_); !problem.empty()) {
        problem_->setText(qs(problem));
        return std::nullopt;
    }
    return out;
}

// Nullopt for a decoder that reads samples directly, and when there is nothing to stack on.
// Otherwise the value is an index into the stacks given to the constructor.
std::optional<int> DecoderDialog::stackTarget() const {
    if (!stackOn_ || stackOn_->count() == 0) return std::nullopt;
    return stackOn_->currentData().toInt();
}

// Overrides the OK action: on failure the dialog stays open with the reason shown. The result is
// discarded here, so the caller fetches it with setup.
void DecoderDialog::accept() {
    if (setup()) QDialog::accept();
}

}  // namespace vantix::viewer

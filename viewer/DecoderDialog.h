// SPDX-License-Identifier: MIT
// "プロトコル解析": pick an installed decoder from a searchable list, assign its channels (defaulted
// from signal names that match the decoder's, TX to tx, SCL to scl) and set its options. A decoder
// that reads no samples is stacked on one already added that outputs what it reads (積み重ね先).
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "decode/DecodeRun.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace vantix::viewer {

class DecoderDialog : public QDialog {
    Q_OBJECT
public:
    // names: the capture's signal names, one per channel; stacks: the decoders already added.
    DecoderDialog(std::vector<std::string> names, std::vector<decode::Stack> stacks = {},
                  QWidget* parent = nullptr);

    QLineEdit* searchBox() const { return search_; }
    QListWidget* decoderList() const { return list_; }
    // Select the listed decoder with this id; false when it is not listed.
    bool selectDecoder(const QString& id);
    // The editor of a channel ("rx") or option ("baudrate") of the selected decoder.
    QComboBox* channelBox(const QString& id) const;
    QWidget* optionEditor(const QString& id) const;

    // Where the selected decoder is stacked, 積み重ね先: nullptr for one that reads the samples.
    QComboBox* stackBox() const { return stackOn_; }

    // The decoder as set; nullopt with the reason shown when a value does not fit its option or a
    // stacked decoder has nothing to go on.
    std::optional<decode::DecoderSetup> setup();
    // The stack it goes on top of; nullopt for a decoder that reads the samples.
    std::optional<int> stackTarget() const;
    void accept() override;

private:
    void filter(const QString& text);
    void showDecoder();

    std::vector<std::string> names_;
    std::vector<decode::Stack> stacks_;
    QLineEdit* search_;
    QListWidget* list_;
    QFormLayout* form_;
    QScrollArea* formScroll_;
    QLabel* description_;
    QLabel* problem_;
    QPushButton* ok_;
    QComboBox* stackOn_ = nullptr;
    const decode::DecoderInfo* shown_ = nullptr;
    std::vector<std::pair<std::string, QComboBox*>> channels_;
    std::vector<std::pair<const decode::OptionInfo*, QWidget*>> options_;
};

// The channel whose signal name is the decoder channel's id or name, ignoring case; -1 if none.
int defaultChannel(const decode::ChannelInfo& channel, const std::vector<std::string>& names);

}  // namespace vantix::viewer

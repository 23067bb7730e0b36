// SPDX-License-Identifier: MIT
// Saving an analyzer slot's last capture as a file: the file dialog, the channel names and the write.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace vantix::app {

class TMainForm;

// Ask for a file name; a name without an extension takes the chosen filter's. Empty: cancelled.
QString AskCapturePath(QWidget* parent);
// The signal grid's names of channels 1..8, empty where a cell is empty.
std::vector<std::string> SignalNames(const TMainForm& form);
// Ask for a file through form.SaveDialog and write the slot's last capture there; the
// extension picks the format. The outcome is logged.
void SaveCapture(TMainForm& form, int slot);

}  // namespace vantix::app

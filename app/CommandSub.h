// SPDX-License-Identifier: MIT
// Analyzer and generator control: Run, Stop, the interval and pattern settings and the poll.
#pragma once

#include <QString>
#include <cstdint>

class QComboBox;

namespace vantix::app {

class TMainForm;

// Show text in the combo, selecting the item that has it.
void setComboText(QComboBox* combo, const QString& text);

void StartCapture(TMainForm& form, int slot);
void StopCapture(TMainForm& form, int slot);
void SetAnalyzerInterval(TMainForm& form, int slot);
void AnalyzerStatus(TMainForm& form, int slot, uint32_t status);
// Stop the poll timer when no slot is running or stopping.
void IdleCheck(TMainForm& form);
// One tick of timCheckEnd: read and act on the status of every busy slot.
void PollSlots(TMainForm& form);
// A failed transfer ends the slot's run: one log line naming the slot and the result, Run ready again.
void EndRunOnFailure(TMainForm& form, int slot, const QString& what, int32_t result);

void StartGeneration(TMainForm& form, int slot);
void StopGeneration(TMainForm& form, int slot);
void GeneratorStatus(TMainForm& form, int slot, uint32_t status);
void SetGeneratorInterval(TMainForm& form, int slot);
void SetGeneratorTimes(TMainForm& form, int slot);
void SetGeneratorDataCount(TMainForm& form, int slot);
// Show the address controls for an address-range generator, the data count controls otherwise.
void ApplyGeneratorVisibility(TMainForm& form, int slot);
// Enable or disable the generator's settings; the data count stays disabled where the module ignores it.
void SetGeneratorSettingsEnabled(TMainForm& form, int slot, bool enabled);

}  // namespace vantix::app

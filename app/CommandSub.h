// Analyzer and generator control: Run, Stop, the interval and pattern settings and the poll.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class QComboBox;

namespace vantix::app {

class TMainForm;

// Longest fill-time wait a Run may block the window for; longer intervals are refused.
inline constexpr int64_t kMaxPrefillWaitMs = 5000;
// Pattern samples per channel; a longer bit string cannot be stored.
inline constexpr int kPatternSamples = 262144;

// Interval code of commands 33 and 161 for a selector index; 128 for -1 and unknown indexes.
int32_t IntervalCode(int index);
// Fill-time wait in ms for an interval text and data count; nullopt when no number can be read.
std::optional<int64_t> PrefillWaitMs(const QString& text, int32_t dataCount);

enum class PatternError { None, Channel, Value };
// Store the pattern text's lines, as typed, into one slot's samples; stop at the first error.
PatternError ParsePattern(const QString& text, uint8_t (*samples)[kPatternSamples]);

// Index of the item whose text the combo shows; -1 for typed text.
int selectedItemIndex(const QComboBox* combo);
// Show text in the combo, selecting the item that has it.
void setComboText(QComboBox* combo, const QString& text);

void StartCapture(TMainForm& form, int slot);
void StopCapture(TMainForm& form, int slot);
void SetAnalyzerInterval(TMainForm& form, int slot);
void AnalyzerStatus(TMainForm& form, int slot, const uint32_t* status);
// Stop the poll timer when no slot is running or stopping.
void IdleCheck(TMainForm& form);
// One tick of timCheckEnd: read and act on the status of every busy slot.
void PollSlots(TMainForm& form);

void StartGeneration(TMainForm& form, int slot);
void StopGeneration(TMainForm& form, int slot);
void GeneratorStatus(TMainForm& form, int slot, uint32_t status);
void SetGeneratorInterval(TMainForm& form, int slot);
void SetGeneratorTimes(TMainForm& form, int slot);
void SetGeneratorDataCount(TMainForm& form, int slot);
// Show the address controls for an address-range generator, the data count controls otherwise.
void ApplyGeneratorVisibility(TMainForm& form, int32_t module);

}  // namespace vantix::app

#pragma once
// Sending a group of parameter writes, as the Batch and Rate pages and
// kessor-cli's restore do: each frame must be acknowledged, the first one
// that is not stops the group, and the group ends with the end-of-writes
// frame.

#include <cstdint>
#include <span>

#include "link/instrument_link.h"
#include "protocol/instrument_settings.h"
#include "protocol/settings_parameters.h"

// After the first frame the instrument does not acknowledge, every further
// frame is skipped.
class SettingsWriter {
 public:
  explicit SettingsWriter(InstrumentLink& link) : link_(link) {}
  void Digit(uint8_t code, int value);
  void Value(uint8_t code, const ValueBytes& field);
  // The parameter as the block holds it: a digit or a value frame.
  void Write(const SettingsParameter& p, const InstrumentSettings& s);
  // The closing frame of the group, only when every frame was accepted.
  void Close();
  bool Refused() const { return refused_ != 0; }
  // The code of the frame not accepted; param::kStreamEnd for the closing
  // frame.
  uint8_t RefusedCode() const { return refused_; }

 private:
  InstrumentLink& link_;
  uint8_t refused_ = 0;
};

// Every parameter of `codes` whose group the block has, in that order.
void WritePresent(SettingsWriter& writer, std::span<const uint8_t> codes, const InstrumentSettings& s);

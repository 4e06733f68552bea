#pragma once
// Sending a group of parameter writes, as the Batch and Rate pages and
// kessor-cli's restore do: each frame must be acknowledged, the first one
// that is not stops the group, and the group ends with the end-of-writes
// frame.

#include <cstdint>
#include <span>
#include <vector>

#include "link/instrument_link.h"
#include "protocol/instrument_settings.h"
#include "protocol/settings_parameters.h"

// One parameter's write, decided before anything is sent: the whole group
// is planned from the values at one moment, so nothing that happens while
// it is under way changes what goes out.
struct PlannedWrite {
  uint8_t code = 0;
  bool isValue = false;
  int digit = 0;
  ValueBytes field{};
};

// The parameters of `codes` whose group the block has and whose value is
// known, in that order. A digit outside the page's range or a value field
// that is not digits is left out: the instrument keeps it.
std::vector<PlannedWrite> PlanWrites(std::span<const uint8_t> codes, const InstrumentSettings& s);

// How a group of writes ended.
enum class WriteEnd {
  kDone,          // every frame acknowledged
  kRefused,       // the instrument answered something other than 0xA6
  kNotAnswering,  // no answer, the instrument still there
  kDisconnected,  // its port or relay unit went away
  kNotBuilt,      // a frame could not be built: nothing of it was sent
};

// Sends a frame the instrument answers with one byte: kDone for 0xA6,
// kRefused for any other byte, kNotAnswering or kDisconnected when nothing
// came.
WriteEnd SendForAcknowledgement(InstrumentLink& link, const uint8_t* frame);

// After the first frame that does not go through, every further frame is
// skipped.
class SettingsWriter {
 public:
  explicit SettingsWriter(InstrumentLink& link) : link_(link) {}
  void Digit(uint8_t code, int value);
  void Value(uint8_t code, const ValueBytes& field);
  void Send(const PlannedWrite& write);
  void Send(const std::vector<PlannedWrite>& writes);
  // The closing frame of the group, only when every frame was accepted.
  void Close();
  bool Refused() const { return end_ != WriteEnd::kDone; }
  WriteEnd End() const { return end_; }
  // The code of the frame that did not go through; param::kStreamEnd for
  // the closing frame.
  uint8_t RefusedCode() const { return code_; }

 private:
  void SendFrame(uint8_t code, const uint8_t* frame, int length);
  InstrumentLink& link_;
  WriteEnd end_ = WriteEnd::kDone;
  uint8_t code_ = 0;
};

#pragma once
// A session whose serial port is the fuzzer's input.

#include <memory>
#include <string>
#include <string_view>

#include "fuzz/memory_port.h"
#include "link/instrument_link.h"
#include "link/name_directory.h"

// The conversations never look a name up.
class NoNames : public NameDirectory {
 public:
  int FindOrAddName(std::u16string_view, bool) override { return -1; }
  int KeepName(int nameIndex) override { return nameIndex; }
  std::u16string SerialNumber(int) const override { return {}; }
  std::u16string FriendlyName(int) const override { return {}; }
};

inline InstrumentLink& LinkOver(const uint8_t* data, size_t size) {
  static NoNames names;
  static InstrumentLink link(names);
  link.SerialHandle = std::make_unique<MemoryPort>(data, size);
  link.NetworkMode = 0;
  link.BusyPoll = 0;
  link.LinkOpen = true;
  return link;
}

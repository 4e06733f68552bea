#pragma once
// A link whose serial port is the fuzzer's input.

#include <memory>

#include "fuzz/memory_port.h"
#include "link/instrument_link.h"

inline InstrumentLink& LinkOver(const uint8_t* data, size_t size) {
  static InstrumentLink link;
  link.SerialHandle = std::make_unique<MemoryPort>(data, size);
  link.NetworkMode = 0;
  link.BusyPoll = 0;
  TheLink = &link;
  LinkOpen = true;
  return link;
}

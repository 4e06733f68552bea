// Any bytes as the instrument's side of a settings read.
#include <cstring>

#include "fuzz/link_harness.h"
#include "link/conversations.h"
#include "protocol/instrument_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstrumentLink& link = LinkOver(data, size);
  InstrumentSettings settings;
  bool done = ReadSettings(link, settings);
  if (done != (settings.loaded == 1)) __builtin_trap();
  return 0;
}

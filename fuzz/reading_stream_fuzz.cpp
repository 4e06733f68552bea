// Any bytes as the instrument's side of a live-readings request.
#include "fuzz/link_harness.h"
#include "link/conversations.h"
#include "protocol/reading_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstrumentLink& link = LinkOver(data, size);
  ReadingSet readings;
  ReadReadings(link, readings);
  if (link.BusyPoll != 0) __builtin_trap();
  return 0;
}

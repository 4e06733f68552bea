/*
 * Requests the readings and collects the stream in a copy, so a failed read leaves the caller's
 * set untouched.
 */
#include "cli/reading_poll.h"

#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/exchanges.h"
#include "protocol/codes.h"
#include "protocol/frames.h"

bool PollReadings(InstrumentLink& link, ReadingSet& readings) {
  uint8_t frame[kMinFrameBuffer];
  BuildCommand(frame, kReadingsRequest);
  bool sent;
  {
    // The guard ends before the stream is read.
    SingleExchange exchange(link);
    sent = SendText(link, frame, false);
  }
  if (!sent) return false;
  ReadingSet fresh = readings;
  if (!ReadReadings(link, fresh)) return false;
  readings = fresh;
  return true;
}

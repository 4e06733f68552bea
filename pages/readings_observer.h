#pragma once
// Who else looks at the Run page's polls (the trend display): told of each
// reading set as it arrives, and when readings stop coming, so that the
// time without them stays empty rather than joined across.

#include "protocol/reading_set.h"

class ReadingsObserver {
 public:
  virtual ~ReadingsObserver() = default;
  // A poll read a complete reading set; only the readings the instrument
  // sent are present.
  virtual void ReadingsTaken(const ReadingSet& readings) = 0;
  // No readings until the next ReadingsTaken: the page stopped polling, or
  // a poll failed.
  virtual void ReadingsStopped() = 0;
};

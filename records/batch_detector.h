#pragma once
// Finding the batches of one instrument in its polled readings.
//
// A batch begins when the status enters Batch or Prebatch and ends at End,
// at Stopped or Reset once it has counted, or when the instrument goes away.
// The detector keeps only what the polls showed: a start or an end that fell
// between polls it did not see is marked as such, never filled in. It has no
// clock and does no I/O: every call is handed the time of its poll. After the
// first batch a poll allocates nothing unless a record ends.

#include <optional>
#include <string>

#include "protocol/reading_set.h"
#include "records/batch_record.h"

// Who watches the instrument, copied into every record.
struct BatchContext {
  std::string serial;
  std::string name;     // the friendly name; may change (SetName)
  std::string user;
  std::string host;
  std::string program;
};

// What one poll showed; a batch may end and the next begin in the same poll.
struct BatchEvents {
  bool began = false;  // once per batch: the moment to read its settings
  std::optional<BatchRecord> ended;
};

class BatchDetector {
 public:
  explicit BatchDetector(BatchContext context);

  // A poll that returned readings. Readings without a status or a batch
  // count, or with a status the instrument does not have, count as missed.
  BatchEvents Observe(const ReadingSet& readings, WallClock::time_point at);
  // A poll that returned nothing.
  void Missed();
  // The instrument went away. The batch it was running ends (when it had
  // counted); one found running afterwards is a new batch whose start was
  // not seen.
  std::optional<BatchRecord> Lost(WallClock::time_point at);

  // The settings in force for the batch running, read once it began; they
  // go into its record only. Ignored when no batch runs: settings handed
  // over between batches may no longer hold when the next one begins.
  void SetSettings(BatchSettings settings);
  void SetName(std::string name);
  bool Running() const { return running_; }

 private:
  void Begin(const ReadingSet& readings, WallClock::time_point at, bool seen);
  BatchRecord Finish(BatchEnding ending, WallClock::time_point at, bool endSeen);
  void Drop();  // no batch runs any more

  BatchContext context_;
  BatchSettings settings_;

  // What the polls before this one showed.
  bool known_ = false;      // a poll has seen the instrument since it came (back)
  bool missed_ = false;     // a poll was missed since the last one that saw it
  bool idleKnown_ = false;  // the last poll that saw it found Stopped or Reset
  std::string idleCount_;   // the count it held then

  // The batch running.
  bool running_ = false;
  bool counted_ = false;
  int direction_ = 0;  // +1 counting up, -1 down, 0 not yet seen moving
  bool startSeen_ = false;
  WallClock::time_point start_{};
  std::string name_;  // the friendly name when it began
  std::string totalAtStart_;
  std::string target_;  // last seen
  std::string count_;   // last seen running
  std::string total_;   // last seen
};

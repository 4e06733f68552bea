#include "records/batch_detector.h"

#include <cstddef>
#include <utility>

#include "protocol/number_text.h"

namespace {

enum class Status { Stopped, Reset, Batch, Prebatch, End, Unknown };

Status StatusOf(const Reading& reading) {
  if (!reading.present) return Status::Unknown;
  for (std::size_t i = 0; i < kBatchStatusTexts.size(); ++i) {
    if (reading.text == kBatchStatusTexts[i]) return static_cast<Status>(i);
  }
  return Status::Unknown;
}

// The way a count moved: +1 up, -1 down, 0 not at all or not comparable
// ("HIGH").
int Move(const std::string& from, const std::string& to) {
  const auto a = ReadWholeNumber(from);
  const auto b = ReadWholeNumber(to);
  if (!a || !b || *a == *b) return 0;
  return *b > *a ? 1 : -1;
}

// Where a batch starts from: 0 when the instrument counts up, the target
// when it counts down.
bool AtRest(const std::string& count, const std::string& target) {
  const auto c = ReadWholeNumber(count);
  if (!c) return false;
  if (*c == 0) return true;
  const auto t = ReadWholeNumber(target);
  return t && *c == *t;
}

// Texts are assigned in place: once their capacity has grown, a poll
// allocates nothing.
void Keep(const Reading& reading, std::string& text) {
  if (reading.present) text = reading.text;
}

}  // namespace

BatchDetector::BatchDetector(BatchContext context) : context_(std::move(context)) {}

BatchEvents BatchDetector::Observe(const ReadingSet& readings, WallClock::time_point at) {
  BatchEvents events;
  const Status status = StatusOf(readings.batchStatus);
  if (status == Status::Unknown || !readings.batchCount.present) {
    Missed();
    return events;
  }
  // This poll follows straight on one that saw the instrument: nothing
  // happened unseen in between.
  const bool unbroken = known_ && !missed_;
  known_ = true;
  missed_ = false;
  const std::string& count = readings.batchCount.text;

  switch (status) {
    case Status::Batch:
    case Status::Prebatch:
      if (!running_) {
        Begin(readings, at, unbroken);
        if (idleKnown_) {
          // Start continues from the count Stopped or Reset left.
          counted_ = count != idleCount_;
          direction_ = Move(idleCount_, count);
        } else {
          counted_ = !AtRest(count, target_);
          direction_ = 0;
        }
        events.began = true;
      } else if (const int move = Move(count_, count); direction_ != 0 && move == -direction_) {
        // Counting never turns back: the batch seen ended between polls and
        // this is a new one, counting the same way.
        const int direction = direction_;
        events.ended = Finish(BatchEnding::Unseen, at, false);
        Begin(readings, at, false);
        counted_ = !AtRest(count, target_);
        direction_ = direction;
        events.began = true;
      } else {
        if (count != count_) counted_ = true;
        if (direction_ == 0) direction_ = move;
        count_ = count;
        Keep(readings.batchTarget, target_);
        Keep(readings.totalCount, total_);
      }
      idleKnown_ = false;
      break;

    case Status::End:
      // The instrument holds the final count at End. From Stopped or Reset
      // straight to End, the whole batch ran between polls.
      if (running_ || idleKnown_) {
        if (!running_) Begin(readings, at, false);
        count_ = count;
        Keep(readings.batchTarget, target_);
        Keep(readings.totalCount, total_);
        events.ended = Finish(BatchEnding::Completed, at, unbroken);
      }
      idleKnown_ = false;
      break;

    case Status::Stopped:
    case Status::Reset:
      if (running_) {
        // Stopped holds the count; Reset clears it (or sets the target), so
        // the last count seen running is the batch's. After missed polls
        // only that count is sure, though a held count that moved still
        // shows the batch counted.
        if (status == Status::Stopped) {
          if (count != count_) counted_ = true;
          if (unbroken) count_ = count;
        }
        Keep(readings.totalCount, total_);
        const BatchEnding ending = status == Status::Stopped ? BatchEnding::Stopped : BatchEnding::Reset;
        if (counted_) {
          events.ended = Finish(ending, at, unbroken);
        } else {
          Drop();
        }
      }
      idleKnown_ = true;
      idleCount_ = count;
      break;

    case Status::Unknown:
      break;
  }
  return events;
}

void BatchDetector::Missed() { missed_ = true; }

std::optional<BatchRecord> BatchDetector::Lost(WallClock::time_point at) {
  std::optional<BatchRecord> record;
  if (running_ && counted_) {
    record = Finish(BatchEnding::InstrumentLost, at, !missed_);
  } else {
    Drop();
  }
  known_ = false;
  missed_ = false;
  idleKnown_ = false;
  return record;
}

void BatchDetector::SetSettings(BatchSettings settings) {
  if (running_) settings_ = std::move(settings);
}

void BatchDetector::SetName(std::string name) { context_.name = std::move(name); }

void BatchDetector::Begin(const ReadingSet& readings, WallClock::time_point at, bool seen) {
  running_ = true;
  startSeen_ = seen;
  start_ = at;
  name_ = context_.name;
  totalAtStart_.clear();
  if (seen) Keep(readings.totalCount, totalAtStart_);
  count_ = readings.batchCount.text;
  target_.clear();
  Keep(readings.batchTarget, target_);
  total_.clear();
  Keep(readings.totalCount, total_);
}

BatchRecord BatchDetector::Finish(BatchEnding ending, WallClock::time_point at, bool endSeen) {
  BatchRecord record;
  record.serial = context_.serial;
  record.name = name_;
  record.start = start_;
  record.startSeen = startSeen_;
  record.end = at;
  record.endSeen = endSeen;
  record.target = target_;
  record.count = count_;
  record.totalAtStart = totalAtStart_;
  record.totalAtEnd = total_;
  record.ending = ending;
  record.settings = std::move(settings_);
  record.user = context_.user;
  record.host = context_.host;
  record.program = context_.program;
  Drop();
  return record;
}

void BatchDetector::Drop() {
  running_ = false;
  counted_ = false;
  direction_ = 0;
  settings_ = {};
}

#pragma once
// The batches of one polled instrument, for serve and watch: each poll goes
// to a batch detector; when a batch begins its settings are read from the
// instrument for its record (they may have changed since the program
// started); each record that ends is handed on. A batch still running when
// the program stops is not recorded: its end was not seen, and the next
// program to poll the instrument records the rest.

#include <functional>
#include <optional>
#include <string>

#include "protocol/instrument_settings.h"
#include "protocol/reading_set.h"
#include "records/batch_detector.h"

struct InstrumentLink;

class BatchWatch {
 public:
  using Ended = std::function<void(BatchRecord record)>;
  // `program`: "kessor-cli serve" or "kessor-cli watch"; user and host are
  // this process's.
  BatchWatch(InstrumentLink& link, const std::string& serial, const std::string& name, const std::string& program,
             Ended ended);

  // A poll that returned readings. The settings read when a batch began,
  // or nullopt.
  std::optional<InstrumentSettings> Polled(const ReadingSet& readings);
  // A poll that failed.
  void Missed() { detector_.Missed(); }
  // The instrument is gone.
  void Lost();

 private:
  InstrumentLink& link_;
  BatchDetector detector_;
  Ended ended_;
};

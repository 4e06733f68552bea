#pragma once
// The main window's record of completed batches: the batches of the
// connected instrument found in the Run page's polls, kept in "Batches.db"
// in the working folder. When the file is refused, or a write fails, the
// operator is told once and the records wait in memory until the file can
// be written.

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/instrument_settings.h"
#include "records/batch_detector.h"
#include "records/batch_store.h"

inline constexpr char kBatchesFile[] = "Batches.db";
inline constexpr char kBatchProgram[] = "kessor-usb";

class BatchRecording {
 public:
  // `report`: a problem with the file, to be shown once; `changed`: a
  // record was added (stored or held in memory).
  BatchRecording(std::filesystem::path file, std::function<void(const std::string&)> report,
                 std::function<void()> changed);

  // Opens the file; a refusal is reported, and retried with every flush.
  void Open();

  // A poll of the instrument `serial` named `name`, taken `at`; `settings`
  // the block the link holds for it, or nullptr when none is loaded. The
  // instrument polled before, when another, is not lost: its batch goes on
  // unwatched, as after missed polls, until it is polled again.
  void Take(const std::string& serial, const std::string& name, const ReadingSet& readings,
            WallClock::time_point at, const InstrumentSettings* settings);
  // No poll saw the instrument polled last (a poll failed, or polling
  // stopped).
  void Missed();
  // The instrument polled last went away.
  void Lost(WallClock::time_point at);

  // nullptr while the file is refused.
  BatchStore* Store() const { return store_.get(); }
  // Records not in the file because it could not be opened, oldest first.
  const std::vector<BatchRecord>& Unstored() const { return unstored_; }
  // A batch of the instrument polled last runs.
  bool Running() const { return current_ && current_->Running(); }

 private:
  void Keep(BatchRecord record);
  void Flush();
  void Report(const std::string& problem);

  const std::filesystem::path file_;
  std::function<void(const std::string&)> report_;
  std::function<void()> changed_;
  std::unique_ptr<BatchStore> store_;
  std::vector<BatchRecord> unstored_;
  bool refusalReported_ = false;
  // Each instrument polled in this run, by serial number.
  std::map<std::string, BatchDetector> detectors_;
  BatchDetector* current_ = nullptr;  // the one polled last
  // Writes what waits, while something does.
  QTimer flush_;
};

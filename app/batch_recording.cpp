#include "app/batch_recording.h"

#include <utility>

#include "records/batch_context.h"
#include "records/batch_settings.h"

namespace {

constexpr int kFlushMs = 2000;

}  // namespace

BatchRecording::BatchRecording(std::filesystem::path file, std::function<void(const std::string&)> report,
                               std::function<void()> changed)
    : file_(std::move(file)), report_(std::move(report)), changed_(std::move(changed)) {
  flush_.setInterval(kFlushMs);
  QObject::connect(&flush_, &QTimer::timeout, [this] { Flush(); });
}

void BatchRecording::Open() {
  if (store_) return;
  std::string why;
  store_ = BatchStore::Open(file_, why);
  if (!store_) {
    if (!refusalReported_) Report(why + "; batches are kept in memory meanwhile");
    refusalReported_ = true;
    return;
  }
  refusalReported_ = false;
  for (BatchRecord& r : unstored_) Report(store_->Add(std::move(r)));
  unstored_.clear();
  if (store_->Pending() > 0) flush_.start();
}

void BatchRecording::Take(const std::string& serial, const std::string& name, const ReadingSet& readings,
                          WallClock::time_point at, const InstrumentSettings* settings) {
  auto found = detectors_.find(serial);
  if (found == detectors_.end()) {
    found = detectors_.emplace(serial, MakeBatchContext(serial, name, kBatchProgram)).first;
  }
  BatchDetector& detector = found->second;
  if (current_ && current_ != &detector) current_->Missed();  // polled no more for now
  current_ = &detector;
  detector.SetName(name);
  BatchEvents events = detector.Observe(readings, at);
  if (events.ended) Keep(std::move(*events.ended));
  if (events.began && settings) detector.SetSettings(BatchSettingsOf(*settings));
}

void BatchRecording::Missed() {
  if (current_) current_->Missed();
}

void BatchRecording::Lost(WallClock::time_point at) {
  if (!current_) return;
  if (std::optional<BatchRecord> ended = current_->Lost(at)) Keep(std::move(*ended));
  current_ = nullptr;
}

void BatchRecording::Keep(BatchRecord record) {
  if (store_) {
    Report(store_->Add(std::move(record)));
    if (store_->Pending() > 0) flush_.start();
  } else {
    unstored_.push_back(std::move(record));
    flush_.start();
  }
  if (changed_) changed_();
}

void BatchRecording::Flush() {
  if (!store_) Open();
  if (store_) Report(store_->Flush());
  if (store_ && store_->Pending() == 0) {
    flush_.stop();
    if (changed_) changed_();
  }
}

void BatchRecording::Report(const std::string& problem) {
  if (!problem.empty() && report_) report_(problem);
}

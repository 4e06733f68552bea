#include "app/trend_recorder.h"

#include "protocol/reading_csv.h"

namespace {

void Keep(Reading& kept, const Reading& fresh) {
  if (fresh.present) kept = fresh;
}

}  // namespace

bool TrendRecorder::Start(const std::string& path) {
  Stop();
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return false;
  // Appending: the position is the end, so 0 means nothing is there yet.
  bool fresh = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == 0;
  if (fresh && (std::fputs(kReadingCsvHeader, file) < 0 || std::fflush(file) != 0)) {
    std::fclose(file);
    return false;
  }
  file_ = file;
  path_ = path;
  kept_ = {};
  return true;
}

bool TrendRecorder::Write(const std::string& time, const ReadingSet& readings) {
  if (!file_) return false;
  Keep(kept_.batchStatus, readings.batchStatus);
  Keep(kept_.batchTarget, readings.batchTarget);
  Keep(kept_.batchCount, readings.batchCount);
  Keep(kept_.rate, readings.rate);
  Keep(kept_.totalCount, readings.totalCount);
  if (std::fputs(ReadingCsvLine(time, kept_).c_str(), file_) >= 0 && std::fflush(file_) == 0) return true;
  Stop();
  return false;
}

bool TrendRecorder::Stop() {
  if (!file_) return true;
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed;
}

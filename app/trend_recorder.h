#pragma once
// The trend's readings appended to a CSV file, line by line as kessor-cli
// watch writes them, each line flushed as it is written so that the file is
// complete at every moment.

#include <cstdio>
#include <string>

#include "protocol/reading_set.h"

class TrendRecorder {
 public:
  TrendRecorder() = default;
  ~TrendRecorder() { Stop(); }
  TrendRecorder(const TrendRecorder&) = delete;
  TrendRecorder& operator=(const TrendRecorder&) = delete;

  // Opens `path` (in the file system's encoding) to append to it; the
  // header goes first only into a new or empty file. False when it cannot
  // be written.
  bool Start(const std::string& path);
  // One line for the readings of a poll taken at `time`. As with watch, a
  // reading the instrument left out keeps its last text. False when the
  // line could not be written: the recording has stopped then.
  bool Write(const std::string& time, const ReadingSet& readings);
  // Readings stopped coming: what comes next starts afresh.
  void Gap() { kept_ = {}; }
  // Closes the file; false when what was written could not be finished.
  bool Stop();

  bool Recording() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  ReadingSet kept_;
};

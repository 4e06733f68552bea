/*
 * Builds one CSV line from a batch record. Each value is first made text by the helper for its
 * kind, then the texts are joined with commas; readings that are numbers keep their form, while
 * other free texts go through CsvField.
 */
#include "records/batch_csv.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "protocol/reading_csv.h"

namespace {

// A count or target as the instrument showed it: a number (or "HIGH") goes
// in as it is, anything else as a text field.
std::string CsvReading(const std::string& text) {
  // An empty reading stays an empty column.
  if (text.empty() || IsReadingNumber(text) || text == "HIGH" || text == "-HIGH") return text;
  return CsvField(text);
}

std::string YesNo(bool seen) { return seen ? "yes" : "no"; }

}  // namespace

std::string EndingText(BatchEnding ending) {
  switch (ending) {
    case BatchEnding::Completed: return "completed";
    case BatchEnding::Stopped: return "stopped";
    case BatchEnding::Reset: return "reset";
    case BatchEnding::InstrumentLost: return "instrument lost";
    case BatchEnding::Unseen: return "unseen";
  }
  return "unseen";
}

std::string RecordTime(WallClock::time_point when) {
  const time_t seconds = WallClock::to_time_t(when);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  // tm_gmtoff counts seconds east of UTC. The sign is printed apart from the hours, so that -30
  // minutes gives -00:30 and -210 gives -03:30.
  const long offset = local.tm_gmtoff / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

std::string BatchCsvLine(const BatchRecord& r) {
  std::string line = std::to_string(r.number);
  // The order must match the columns of kBatchCsvHeader, whose first one, the number, is already
  // in the line. Times, yes or no and endings skip CsvField because their texts are made here.
  for (const std::string& field :
       {CsvField(r.serial), CsvField(r.name), RecordTime(r.start), YesNo(r.startSeen), RecordTime(r.end),
        YesNo(r.endSeen), CsvReading(r.target), CsvReading(r.count), CsvReading(r.totalAtStart),
        CsvReading(r.totalAtEnd), EndingText(r.ending), CsvField(r.settings.scaleFactor),
        CsvField(r.settings.decimalPlaces), CsvField(r.settings.prebatch), CsvField(r.settings.correction),
        CsvField(r.settings.digest), CsvField(r.user), CsvField(r.host), CsvField(r.program)}) {
    line += "," + field;
  }
  return line + "\n";
}

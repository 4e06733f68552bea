#pragma once
// Reading sets as CSV lines, one per poll, the same wherever they are
// written (kessor-cli watch, the trend recording). The time text is the
// caller's, so that a line carries the moment its readings were taken.

#include <string>

#include "protocol/reading_set.h"

inline constexpr char kReadingCsvHeader[] = "time,status,target,count,rate,total\n";

// A CSV field, quoted when it holds a separator, quote or line break.
std::string CsvField(const std::string& text);

// time,status,target,count,rate,total and the line break. Rate and total
// are empty while the instrument does not send them.
std::string ReadingCsvLine(const std::string& time, const ReadingSet& readings);

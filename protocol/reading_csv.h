#pragma once
// Reading sets as CSV lines, one per poll, the same wherever they are
// written (kessor-cli watch, the trend recording). The time text is the
// caller's, so that a line carries the moment its readings were taken.

#include <string>
#include <string_view>

#include "protocol/reading_set.h"

inline constexpr char kReadingCsvHeader[] = "time,status,target,count,rate,total\n";

// A text field from outside the program: made printable, quoted when it
// holds a separator, quote or line break, and inert to spreadsheet
// programs when it begins like a formula (=, +, -, @, tab, carriage
// return): then a single quote goes in front and the field is quoted.
std::string CsvField(std::string_view text);

// A reading's text as FormatReading writes a number: digits, at most one
// point between digits, a minus sign in front.
bool IsReadingNumber(std::string_view text);

// time,status,target,count,rate,total and the line break. Rate and total
// are empty while the instrument does not send them. A reading that is a
// number (or the instrument's "HIGH" / "-HIGH") is written as it is; any
// other text goes in as a text field.
std::string ReadingCsvLine(const std::string& time, const ReadingSet& readings);

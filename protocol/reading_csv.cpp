/*
 * Builds one CSV line from a set of readings. Target, count, rate and total go through
 * ReadingField, which passes numbers and overflow words unchanged and hands other text to
 * CsvField; the status goes to CsvField directly. That split keeps -12.5 from being quoted as a
 * formula because of its minus sign.
 */
#include "protocol/reading_csv.h"

#include "protocol/printable_text.h"

namespace {

// What a spreadsheet program takes as the start of a formula.
constexpr std::string_view kFormulaStarts = "=+-@\t\r";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The tool's own words for a reading the instrument sends as overflowed.
bool IsOverflow(std::string_view text) { return text == "HIGH" || text == "-HIGH"; }

std::string ReadingField(const std::string& text) {
  return IsReadingNumber(text) || IsOverflow(text) ? text : CsvField(text);
}

}  // namespace

std::string CsvField(std::string_view text) {
  const std::string shown = PrintableText(text);
  // Tested before the separators: =1,2 gets its leading quote mark, and the same enclosing quotes
  // cover the comma.
  if (!shown.empty() && kFormulaStarts.find(shown.front()) != std::string_view::npos) return Quoted("'" + shown);
  if (shown.find_first_of(",\"\r\n") == std::string::npos) return shown;
  return Quoted(shown);
}

bool IsReadingNumber(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  // Without a point the fraction counts as 0, so 12 passes. 12. fails on its empty fraction, and
  // 1.2.3 fails because the second point lands in the fraction.
  const std::string_view fraction = point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
  auto digits = [](std::string_view part) {
    if (part.empty()) return false;
    for (char c : part)
      if (!IsDigit(c)) return false;
    return true;
  };
  return digits(whole) && digits(fraction);
}

std::string ReadingCsvLine(const std::string& time, const ReadingSet& r) {
  return time + "," + CsvField(r.batchStatus.text) + "," + ReadingField(r.batchTarget.text) + "," +
         ReadingField(r.batchCount.text) + "," + ReadingField(r.rate.present ? r.rate.text : "") + "," +
         ReadingField(r.totalCount.present ? r.totalCount.text : "") + "\n";
}

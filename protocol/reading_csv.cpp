#include "protocol/reading_csv.h"

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string ReadingCsvLine(const std::string& time, const ReadingSet& r) {
  return time + "," + CsvField(r.batchStatus.text) + "," + CsvField(r.batchTarget.text) + "," +
         CsvField(r.batchCount.text) + "," + CsvField(r.rate.present ? r.rate.text : "") + "," +
         CsvField(r.totalCount.present ? r.totalCount.text : "") + "\n";
}

// batches: the completed batches kept in the working folder's Batches.db,
// newest first; of one instrument (its serial number, or its friendly name
// in DevicesDB.str) and within days when asked.

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/batch_lines.h"
#include "cli/commands.h"
#include "records/batch_store.h"
#include "store/name_table.h"

namespace {

constexpr char kBatchFile[] = "Batches.db";

// A friendly name of DevicesDB.str stands for its serial number; anything
// else is taken as a serial number.
std::string SerialOf(const std::string& instrument) {
  auto table = std::make_unique<NameTable>();
  LoadNameTable(*table);
  const std::u16string wanted = QString::fromStdString(instrument).toStdU16String();
  for (int i = 0; i < table->count; ++i) {
    if (FriendlyText(table->records[i]) == wanted) {
      const std::u16string_view serial = SerialText(table->records[i]);
      return QString::fromUtf16(serial.data(), static_cast<qsizetype>(serial.size())).toStdString();
    }
  }
  return instrument;
}

}  // namespace

int RunBatches(const CommandLine& line) {
  if (!std::filesystem::exists(std::filesystem::symlink_status(kBatchFile))) {
    return Report({kExitNoInstrument, "no Batches.db in this folder: no batch has been recorded here"});
  }
  std::string why;
  auto store = BatchStore::Open(kBatchFile, why);
  if (!store) return Report({kExitNoInstrument, why});
  BatchFilter filter;
  if (!line.arguments.empty()) filter.serial = SerialOf(line.arguments.front());
  filter.since = line.since;
  filter.until = line.until;
  std::string problem;
  const std::vector<BatchRecord> records = store->List(filter, &problem);
  if (line.json) {
    QJsonArray array;
    for (const BatchRecord& record : records) array.append(BatchJson(record));
    std::fputs(QJsonDocument(array).toJson(QJsonDocument::Indented).constData(), stdout);
  } else if (line.csvOut) {
    std::fputs(kBatchCsvHeader, stdout);
    for (const BatchRecord& record : records) std::fputs(BatchCsvLine(record).c_str(), stdout);
  } else {
    for (const BatchRecord& record : records) std::printf("%s\n", BatchLine(record).c_str());
  }
  if (!problem.empty()) return Report({kExitNoInstrument, problem});
  return kExitSuccess;
}

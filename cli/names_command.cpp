// names: the name records of the working folder's DevicesDB.str, serial
// number and friendly name, oldest first; --forget removes one.

#include <QString>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "protocol/printable_text.h"
#include "store/name_table.h"

namespace {

// The records' texts come from instruments and from the file: printable.
std::string Shown(std::u16string_view text) {
  return PrintableText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString());
}

}  // namespace

int RunNames(const CommandLine& line) {
  auto table = std::make_unique<NameTable>();
  LoadNameTable(*table);
  if (!line.forget) {
    for (int i = 0; i < table->count; ++i) {
      std::printf("%s\t%s\n", Shown(SerialText(table->records[i])).c_str(),
                  Shown(FriendlyText(table->records[i])).c_str());
    }
    return kExitSuccess;
  }
  const int index = FindName(*table, QString::fromStdString(*line.forget).toStdU16String());
  if (index == -1) {
    return Report({kExitUsage, "DevicesDB.str has no record of the serial number \"" + *line.forget +
                                   "\" (see kessor-cli names)"});
  }
  if (!ForgetName(*table, index)) {
    return Report({kExitNoInstrument, "DevicesDB.str could not be saved: nothing was forgotten"});
  }
  return kExitSuccess;
}

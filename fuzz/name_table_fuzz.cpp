// Any bytes as the content of DevicesDB.str.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "store/name_table.h"

namespace {

bool Terminated(std::span<const char16_t> field) {
  return std::find(field.begin(), field.end(), u'\0') != field.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One table for every input: slots the bytes do not reach keep what an
  // earlier load left, as between two loads of the program.
  static auto table = std::make_unique<NameTable>();
  ParseNameTable({data, size}, *table);
  const int count = table->count;
  if (count < 0 || count > kNameSlots) __builtin_trap();
  for (int i = 0; i < count; ++i) {
    if (!Terminated(table->records[i].serial) || !Terminated(table->records[i].friendly)) __builtin_trap();
  }

  // What was loaded saves as exactly its records and loads back unchanged.
  const std::vector<uint8_t> image = NameTableImage(*table);
  if (image.size() != kNameCountBytes + count * kNameRecordBytes) __builtin_trap();
  static auto again = std::make_unique<NameTable>();
  ParseNameTable(image, *again);
  if (again->count != count ||
      std::memcmp(again->records, table->records, count * sizeof(NameRecord)) != 0) {
    __builtin_trap();
  }
  return 0;
}

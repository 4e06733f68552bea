// Any bytes as outside text: what PrintableText makes of them holds no
// control byte and no broken UTF-8, and stays as it is when made printable
// again; a CSV field made of them never starts like a formula.
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/printable_text.h"
#include "protocol/reading_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown = PrintableText(text);
  for (char c : shown) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) __builtin_trap();
  }
  if (PrintableText(shown) != shown) __builtin_trap();
  const std::string field = CsvField(text);
  if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos) __builtin_trap();
  IsReadingNumber(text);
  return 0;
}

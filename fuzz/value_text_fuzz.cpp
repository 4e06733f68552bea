// Any bytes as a typed text and as a value field from the instrument.
#include <cstring>
#include <string_view>

#include "protocol/numeric_rules.h"
#include "protocol/value_field.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  uint8_t guarded[kValueFieldSize + 2];
  std::memset(guarded, 0x5A, sizeof guarded);
  EncodeText(guarded + 1, text);
  EncodeNumber(guarded + 1, text);
  if (guarded[0] != 0x5A || guarded[kValueFieldSize + 1] != 0x5A) __builtin_trap();
  DecodeField(guarded + 1);
  FormatFixedPlaces(text, size % 8);
  FormatSixDigits(text);
  FormatPlaceCount(text);
  if (size >= kValueFieldSize) {
    DecodeField(data);
    FormatReading(data);
  }
  return 0;
}

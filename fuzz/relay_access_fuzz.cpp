// Any bytes as the content of RelayAccess.txt.
#include <string_view>

#include "store/relay_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const RelayAccess access = ParseRelayAccess({reinterpret_cast<const char*>(data), size});
  // Every range taken is a valid one: a prefix of 0..32 and no bit set past it.
  for (const AddressRange& range : access.allow) {
    if (range.prefix < 0 || range.prefix > 32) __builtin_trap();
    if ((range.network & ~range.Mask()) != 0) __builtin_trap();
  }
  // The problems are bounded by the lines read, one each at most, plus one
  // for the file as a whole.
  if (access.problems.size() > static_cast<size_t>(kRelayAccessLinesMax) + 1) __builtin_trap();
  return 0;
}

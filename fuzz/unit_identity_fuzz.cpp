// Any bytes, in any pieces, as what a new relay connection sends back to
// the serial-number question.
#include <algorithm>
#include <string>

#include "link/unit_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SerialAnswer answer;
  SerialAnswer::State state = SerialAnswer::State::Waiting;
  // The first byte says how the rest is cut into receives.
  const size_t piece = size > 0 ? 1 + data[0] % 16 : 1;
  for (size_t at = 1; at < size && state == SerialAnswer::State::Waiting; at += piece) {
    const size_t count = std::min(piece, size - at);
    state = answer.Add(data + at, static_cast<int>(count));
  }
  if (state == SerialAnswer::State::Waiting) state = answer.Finish();
  if (state == SerialAnswer::State::Serial) {
    // A serial number is never empty, holds no NUL and fits the name table's field.
    const std::u16string text = answer.Text();
    if (text.empty() || text.size() > 19 || text.find(u'\0') != std::u16string::npos) __builtin_trap();
  }
  return 0;
}

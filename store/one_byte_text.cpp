/*
 * Narrows and widens text by numeric value alone, with no locale involved.
 */
#include "store/one_byte_text.h"

#include <algorithm>

namespace {

constexpr char16_t kLastOneByte = 0xFF;

}  // namespace

bool FitsOneByte(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= kLastOneByte; });
}

std::string OneByteText(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out += c <= kLastOneByte ? static_cast<char>(c) : '?';
  return out;
}

std::u16string WideText(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  // Through unsigned char first: where char is signed, byte 0xE9 would otherwise widen to 0xFFE9
  // instead of 0x00E9.
  for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

#include "protocol/printable_text.h"

#include <cstdint>

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kFirstMultiByte = 0x80;
constexpr uint8_t kContinuationMask = 0xC0;
constexpr uint8_t kContinuation = 0x80;

// The length of the UTF-8 sequence a lead byte starts and the range its
// second byte must lie in (which rules out overlong forms, surrogates and
// code points beyond U+10FFFF); 0 for a byte that starts none.
struct Lead {
  int length;
  uint8_t secondLow;
  uint8_t secondHigh;
  uint8_t bits;  // the lead byte's share of the code point
};

Lead LeadOf(uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF, 0x1F};
  if (byte == 0xE0) return {3, 0xA0, 0xBF, 0x0F};
  if (byte == 0xED) return {3, 0x80, 0x9F, 0x0F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF, 0x0F};
  if (byte == 0xF0) return {4, 0x90, 0xBF, 0x07};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF, 0x07};
  if (byte == 0xF4) return {4, 0x80, 0x8F, 0x07};
  return {0, 0, 0, 0};
}

// Characters that are valid but print nothing of their own, or move or
// reorder what follows: C1 controls (0x9B starts a terminal sequence as
// ESC [ does), invisible format characters, line and paragraph separators,
// bidirectional overrides, the byte order mark, noncharacters.
bool Printable(char32_t c) {
  if (c >= 0x80 && c <= 0x9F) return false;
  if (c >= 0x200B && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202E) return false;
  if (c >= 0x2060 && c <= 0x206F) return false;
  if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return false;
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  return true;
}

void Escape(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < kFirstMultiByte) {
      if (byte < kFirstPrintable || byte == kDelete) Escape(out, byte);
      else out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const Lead lead = LeadOf(byte);
    bool valid = lead.length > 0 && i + static_cast<std::size_t>(lead.length) <= text.size();
    char32_t code = byte & lead.bits;
    for (int k = 1; valid && k < lead.length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + static_cast<std::size_t>(k)]);
      valid = k == 1 ? next >= lead.secondLow && next <= lead.secondHigh
                     : (next & kContinuationMask) == kContinuation;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {  // this byte alone; the next may start a character
      Escape(out, byte);
      ++i;
      continue;
    }
    const auto length = static_cast<std::size_t>(lead.length);
    if (Printable(code)) {
      out.append(text.substr(i, length));
    } else {
      for (std::size_t k = 0; k < length; ++k) Escape(out, static_cast<uint8_t>(text[i + k]));
    }
    i += length;
  }
  return out;
}

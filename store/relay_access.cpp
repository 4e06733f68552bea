/*
 * Turns a small text file of bind, allow and own-subnets lines into a RelayAccess. ReadRelayAccess
 * fetches the bytes, ParseRelayAccess cuts them into lines, and ApplyLine checks one line and
 * changes the result only once that line is found good. A refused line does not end the parse: its
 * reason joins `problems` and the other settings still count. Addresses are held as 32-bit numbers
 * with the first part in the highest byte.
 */
#include "store/relay_access.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr int kBitsPerAddress = 32;
constexpr int kQuadParts = 4;
constexpr int kPartDigitsMax = 3;
constexpr int kPartMax = 255;
constexpr int kBitsPerPart = 8;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The next word and what follows it.
std::string_view NextWord(std::string_view& rest) {
  rest = Trimmed(rest);
  std::size_t end = 0;
  while (end < rest.size() && !IsSpace(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  // Trimmed again after the word, so that an empty rest means no further word; ApplyLine relies on
  // this to refuse a second value.
  rest = Trimmed(rest.substr(end));
  return word;
}

bool Printable(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  return true;
}

std::optional<int> Decimal(std::string_view text, int max) {
  // Three digits at most keep the value far from overflow before it is compared with max. A
  // leading zero is refused: 010 is ten to some parsers and eight, octal, to others.
  if (text.empty() || text.size() > kPartDigitsMax || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// Why the range text is not one; empty when `range` holds it.
std::string ParseRange(std::string_view text, AddressRange& range) {
  std::string_view address = text;
  int prefix = kBitsPerAddress;
  if (std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    address = text.substr(0, slash);
    std::optional<int> bits = Decimal(text.substr(slash + 1), kBitsPerAddress);
    if (!bits) return "the prefix length after '/' must be a number from 0 to 32";
    prefix = *bits;
  }
  uint32_t value = 0;
  if (!ParseDottedQuad(address, value)) return "not an IPv4 address (a.b.c.d) or range (a.b.c.d/n)";
  // Filled in before the last check, so `range` can hold a refused value; ApplyLine drops it when
  // a reason comes back.
  range = {value, prefix};
  if ((value & range.Mask()) != value) return "the address has bits set beyond its prefix length";
  return {};
}

// What the line sets; a text saying why not otherwise.
std::string ApplyLine(std::string_view line, RelayAccess& access, bool& bindSeen, bool& ownSeen) {
  std::string_view rest = line;
  std::string_view key = NextWord(rest);
  std::string_view value = NextWord(rest);
  if (key != "bind" && key != "allow" && key != "own-subnets") return "unknown setting (bind, allow or own-subnets)";
  if (value.empty()) return "a value must follow \"" + std::string(key) + "\"";
  if (!rest.empty()) return "one value only after \"" + std::string(key) + "\"";
  if (key == "bind") {
    uint32_t address = 0;
    if (!ParseDottedQuad(value, address)) return "bind takes one IPv4 address (a.b.c.d)";
    // Checked after the value, so a malformed bind line does not use up the one allowed; the first
    // good one stands.
    if (bindSeen) return "bind given a second time";
    bindSeen = true;
    access.bindAddress = address;
    return {};
  }
  if (key == "own-subnets") {
    if (value != "yes" && value != "no") return "own-subnets takes yes or no";
    if (ownSeen) return "own-subnets given a second time";
    ownSeen = true;
    access.ownSubnets = value == "yes";
    return {};
  }
  AddressRange range;
  std::string why = ParseRange(value, range);
  if (!why.empty()) return why;
  // Unlike the other two settings, allow may repeat: each good line adds a range.
  access.allow.push_back(range);
  return {};
}

}  // namespace

bool ParseDottedQuad(std::string_view text, uint32_t& address) {
  uint32_t value = 0;
  for (int part = 0; part < kQuadParts; ++part) {
    std::size_t dot = text.find('.');
    // A dot must follow each part but the last: "1.2.3" fails at its third part, "1.2.3.4.5" at
    // its fourth.
    if ((dot == std::string_view::npos) != (part == kQuadParts - 1)) return false;
    std::optional<int> number = Decimal(text.substr(0, dot), kPartMax);
    if (!number) return false;
    value = (value << kBitsPerPart) | static_cast<uint32_t>(*number);
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  // Written only on success; a refused text leaves the caller's address as it was.
  address = value;
  return true;
}

std::string DottedQuad(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string RangeText(const AddressRange& range) {
  std::string text = DottedQuad(range.network);
  // A single address goes without its /32, which ParseRange assumes when no slash is given.
  if (range.prefix != kBitsPerAddress) text += "/" + std::to_string(range.prefix);
  return text;
}

RelayAccess ParseRelayAccess(std::string_view bytes) {
  RelayAccess access;
  access.fromFile = true;
  bool bindSeen = false;
  bool ownSeen = false;
  int number = 0;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    // Blank and comment lines count too, so the numbers match those a text editor shows.
    if (++number > kRelayAccessLinesMax) {
      access.problems.push_back("more than " + std::to_string(kRelayAccessLinesMax) +
                                " lines: line " + std::to_string(number) + " and the rest are ignored");
      break;
    }
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.size() > kRelayAccessLineMax) {
      access.problems.push_back(where + "longer than " + std::to_string(kRelayAccessLineMax) +
                                " characters; ignored");
      continue;
    }
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = Trimmed(line);
    if (line.empty()) continue;
    // Tested once the comment is cut off, so comments may hold other bytes, while a line quoted in
    // a problem below is plain ASCII.
    if (!Printable(line)) {
      access.problems.push_back(where + "holds characters that are not plain text; ignored");
      continue;
    }
    std::string why = ApplyLine(line, access, bindSeen, ownSeen);
    if (!why.empty()) access.problems.push_back(where + why + " (\"" + std::string(line) + "\"); ignored");
  }
  return access;
}

RelayAccess ReadRelayAccess() {
  std::FILE* file = std::fopen(kRelayAccessFile, "rb");
  if (file == nullptr) {
    RelayAccess defaults;
    // A missing file is an ordinary case and gives the defaults with no problem noted.
    if (errno != ENOENT) defaults.problems.push_back(std::string("cannot be read: ") + std::strerror(errno));
    return defaults;
  }
  std::string bytes(kRelayAccessFileMax, '\0');
  const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // Bytes that arrived before the error are dropped, so half a file is never taken for the
  // settings.
  if (failed) {
    RelayAccess defaults;
    defaults.problems.push_back("cannot be read; the defaults are in force");
    return defaults;
  }
  bytes.resize(size);
  return ParseRelayAccess(bytes);
}

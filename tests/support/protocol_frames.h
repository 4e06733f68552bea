#pragma once
// The frames the tool may send an instrument, byte by byte, for tests that
// read what a simulated instrument received: which frame a byte string is,
// and why it is none of the tool's. Written from protocol/frames.h and
// protocol/codes.h; the parameter ranges are the instrument's, as the pages
// offer them.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codes.h"
#include "protocol/frames.h"

namespace tool_frames {

using Bytes = std::vector<uint8_t>;
using Field = std::array<uint8_t, kValueFieldSize>;

enum class Kind {
  kInvalid,
  kProbe,        // 'e', the port search
  kRead,         // readings, lock state, settings request, stream codes, serial number
  kCommand,      // start, stop, reset batch, reset total, closing
  kShowReading,  // 0x21 '0'..'3'
  kDigitWrite,   // 0x14 code digit
  kValueWrite,   // 0x14 code field
  kEndOfWrites,  // 0x14 'm' '0'
};

struct Frame {
  Kind kind = Kind::kInvalid;
  uint8_t command = 0;  // the lead byte
  uint8_t code = 0;     // writes: the parameter
  int digit = -1;       // digit writes and 0x21: the value
  Field field{};        // value writes
  std::string fault;    // kInvalid: why it is none of the tool's frames
};

// The values a digit parameter takes.
struct DigitRange {
  uint8_t code;
  int lowest;
  int highest;
  const char* name;
};

inline constexpr DigitRange kDigitRanges[] = {
    {param::kInputType, 0, 3, "input type"},
    {param::kSensitivity, 0, 63, "input sensitivity"},
    {param::kScaleMode, 0, 1, "scale mode"},
    {param::kBatchDirection, 0, 1, "batch direction"},
    {param::kCorrectionMode, 0, 1, "batch correction mode"},
    {param::kAlarm1High, 0, 1, "alarm 1 side"},
    {param::kAlarm2High, 0, 1, "alarm 2 side"},
    {param::kBatchDecimals, 0, 6, "batch decimal places"},
    {param::kTotalDecimals, 0, 6, "total decimal places"},
    {param::kRateDecimals, 0, 6, "rate decimal places"},
    {param::kUpdateTime, 0, 4, "update time"},
    {param::kWaitTime, 0, 20, "wait time"},
    {param::kAnalogueMode, 0, 6, "analogue output mode"},
};

struct ValueParameter {
  uint8_t code;
  const char* name;
};

inline constexpr ValueParameter kValueParameters[] = {
    {param::kBatchScale, "batch scale factor"},
    {param::kBatchQuantity, "batch quantity"},
    {param::kPrebatch, "prebatch quantity"},
    {param::kCorrectionValue, "batch correction value"},
    {param::kTotalScale, "total scale factor"},
    {param::kRateFactor, "rate factor"},
    {param::kRateOffset, "rate offset"},
    {param::kAlarm1Level, "alarm 1 level"},
    {param::kAlarm2Level, "alarm 2 level"},
    {param::kAnalogueReference, "analogue reference"},
    {param::kAnalogueFullScale, "analogue full scale"},
    {param::kDigitalScaling, "digital scaling"},
};

inline const DigitRange* FindDigitRange(uint8_t code) {
  for (const DigitRange& r : kDigitRanges)
    if (r.code == code) return &r;
  return nullptr;
}

inline const ValueParameter* FindValueParameter(uint8_t code) {
  for (const ValueParameter& v : kValueParameters)
    if (v.code == code) return &v;
  return nullptr;
}

inline std::string ParameterName(uint8_t code) {
  if (const DigitRange* r = FindDigitRange(code)) return r->name;
  if (const ValueParameter* v = FindValueParameter(code)) return v->name;
  return std::string("code '") + static_cast<char>(code) + "'";
}

inline bool InRange(const DigitRange& r, int value) { return value >= r.lowest && value <= r.highest; }

// Eight digits, a point character '0'..'7' and a sign '0' or '1', as the
// tool writes every value field.
inline bool IsWritableField(const Field& f) {
  for (int i = 0; i < 8; ++i)
    if (f[i] < '0' || f[i] > '9') return false;
  return f[8] >= '0' && f[8] <= '7' && (f[9] == '0' || f[9] == '1');
}

// The decimal value of a setting field: the point follows digit index
// (byte 8 & 0x0F), none from 8 on. Empty when a digit or the sign is not
// one.
inline std::optional<double> FieldValue(const Field& f) {
  double v = 0;
  for (int i = 0; i < 8; ++i) {
    if (f[i] < '0' || f[i] > '9') return std::nullopt;
    v = v * 10 + (f[i] - '0');
  }
  if (f[9] != '0' && f[9] != '1') return std::nullopt;
  const int point = f[8] & 0x0F;
  for (int i = point; i < 7; ++i) v /= 10;
  return f[9] == '1' ? -v : v;
}

inline std::string FieldText(const Field& f) { return std::string(f.begin(), f.end()); }

// "14 4B 30" as the frame log prints bytes.
inline Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

inline std::string ToHex(const Bytes& bytes) {
  std::string hex;
  char byte[4];
  for (uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, hex.empty() ? "%02X" : " %02X", b);
    hex += byte;
  }
  return hex;
}

inline Frame Invalid(std::string why) {
  Frame f;
  f.fault = std::move(why);
  return f;
}

// What the frame is, or why the tool never sends it.
inline Frame Parse(const Bytes& b) {
  if (b.empty()) return Invalid("empty frame");
  Frame f;
  f.command = b[0];
  if (b.size() == 1) {
    if (b[0] == kProbe) f.kind = Kind::kProbe;
    return b[0] == kProbe ? f : Invalid("a single byte other than the probe");
  }
  if (b.back() != kCr) return Invalid("does not end with 0x0D");
  const std::size_t n = b.size();
  switch (b[0]) {
    case kReadingsRequest:
    case kLockQuery:
    case kReadSerial:
    case kAck:
    case kStop:
      if (n != 2) return Invalid("a read command with bytes between it and 0x0D");
      f.kind = Kind::kRead;
      return f;
    case kSettingsRead:
      if (n != 3 || b[1] != 'P') return Invalid("settings request other than 0x20 'P'");
      f.kind = Kind::kRead;
      return f;
    case kStartBatch:
    case kStopBatch:
    case kResetBatch:
    case kResetTotal:
    case kClosing:
      if (n != 2) return Invalid("a command with bytes between it and 0x0D");
      f.kind = Kind::kCommand;
      return f;
    case kShowReading:
      if (n != 3 || b[1] < '0' || b[1] > '3') return Invalid("show reading other than '0'..'3'");
      f.kind = Kind::kShowReading;
      f.digit = b[1] - '0';
      return f;
    case kParameterWrite:
      break;
    default:
      return Invalid("unknown lead byte");
  }
  if (n < 4) return Invalid("parameter write too short");
  f.code = b[1];
  if (n == 4) {
    f.digit = b[2] - '0';
    if (f.code == param::kStreamEnd) {
      if (b[2] != '0') return Invalid("end of writes with a digit other than '0'");
      f.kind = Kind::kEndOfWrites;
      return f;
    }
    const DigitRange* range = FindDigitRange(f.code);
    if (!range) return Invalid("digit write of " + ParameterName(f.code) + ", which is not a digit parameter");
    if (b[2] < '0' || !InRange(*range, f.digit))
      return Invalid(std::string(range->name) + " " + std::to_string(f.digit) + " outside " +
                     std::to_string(range->lowest) + ".." + std::to_string(range->highest));
    f.kind = Kind::kDigitWrite;
    return f;
  }
  if (n != 3 + kValueFieldSize) return Invalid("parameter write of a length no frame has");
  if (!FindValueParameter(f.code)) return Invalid("value write of " + ParameterName(f.code) + ", which has no value field");
  std::copy(b.begin() + 2, b.begin() + 2 + kValueFieldSize, f.field.begin());
  if (!IsWritableField(f.field)) return Invalid("value field \"" + FieldText(f.field) + "\" is not 8 digits, point '0'..'7', sign '0'/'1'");
  f.kind = Kind::kValueWrite;
  return f;
}

}  // namespace tool_frames

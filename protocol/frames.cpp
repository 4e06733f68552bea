#include "protocol/frames.h"

#include <cstring>

namespace {

constexpr uint8_t kDigitZero = '0';
// The highest value a digit parameter can carry in one character ('0' + 79
// is the last byte below 0x80).
constexpr int kMaxDigitValue = 0x7F - kDigitZero;

int Finish(uint8_t* frame, int length) {
  frame[length] = 0;
  return length;
}

int BuildLeadText(uint8_t* frame, std::size_t size, uint8_t lead, std::string_view text) {
  if (text.size() + 3 > size || text.find('\0') != std::string_view::npos) return 0;
  frame[0] = lead;
  std::memcpy(frame + 1, text.data(), text.size());
  frame[text.size() + 1] = kCr;
  return Finish(frame, static_cast<int>(text.size()) + 2);
}

bool IsDigitValue(int value) { return value >= 0 && value <= kMaxDigitValue; }

}  // namespace

int BuildCommand(uint8_t* frame, uint8_t command) {
  frame[0] = command;
  frame[1] = kCr;
  return Finish(frame, 2);
}

int BuildSettingsRequest(uint8_t* frame) {
  frame[0] = kSettingsRead;
  frame[1] = 'P';
  frame[2] = kCr;
  return Finish(frame, 3);
}

int BuildAcknowledge(uint8_t* frame) { return BuildCommand(frame, kAck); }

int BuildShowReading(uint8_t* frame, int reading) {
  if (!IsDigitValue(reading)) return 0;
  frame[0] = kShowReading;
  frame[1] = static_cast<uint8_t>(kDigitZero + reading);
  frame[2] = kCr;
  return Finish(frame, 3);
}

int BuildDigitWrite(uint8_t* frame, uint8_t code, int value) {
  if (!IsDigitValue(value)) return 0;
  frame[0] = kParameterWrite;
  frame[1] = code;
  frame[2] = static_cast<uint8_t>(kDigitZero + value);
  frame[3] = kCr;
  return Finish(frame, 4);
}

int BuildValueWrite(uint8_t* frame, uint8_t code, const uint8_t field[kValueFieldSize]) {
  if (!IsSettingField(field)) return 0;
  frame[0] = kParameterWrite;
  frame[1] = code;
  std::memcpy(frame + 2, field, kValueFieldSize);
  frame[2 + kValueFieldSize] = kCr;
  return Finish(frame, 3 + kValueFieldSize);
}

int BuildEndOfWrites(uint8_t* frame) { return BuildDigitWrite(frame, param::kStreamEnd, 0); }

int BuildNetworkSerialQuery(uint8_t* frame) {
  BuildCommand(frame, kReadSerial);
  return 3;  // the NUL goes on the wire too
}

int BuildSerialNumberWrite(uint8_t* frame, std::size_t size, std::string_view text) {
  return BuildLeadText(frame, size, kSerialNumber, text);
}

int BuildWifiText(uint8_t* frame, std::size_t size, uint8_t lead, std::string_view text) {
  return BuildLeadText(frame, size, lead, text);
}

int BuildWifiFlags(uint8_t* frame, int enabled, int security, int network, int addressIsName) {
  const int digits[4] = {enabled, security, network, addressIsName};
  frame[0] = kWifiFlags;
  for (int i = 0; i < 4; ++i) {
    if (digits[i] < 0 || digits[i] > 9) return 0;
    frame[1 + i] = static_cast<uint8_t>(kDigitZero + digits[i]);
  }
  frame[5] = kCr;
  return Finish(frame, 6);
}

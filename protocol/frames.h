#pragma once
// Builders for every frame the tool sends. Each writes the frame followed by
// a NUL into the caller's buffer and returns the number of bytes to send
// (the NUL excluded), or 0 when the frame cannot be built in the buffer.
// No frame may hold a zero byte before its end, since senders stop there.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/codes.h"
#include "protocol/value_field.h"

// Room for the longest fixed frame (a value write: 13 bytes and the NUL).
inline constexpr std::size_t kMinFrameBuffer = 14;

// A command byte and 0x0D: read serial number, closing, live readings, lock
// state, start, reset and stop batch, reset total.
int BuildCommand(uint8_t* frame, uint8_t command);
// 0x20 'P' 0x0D: read all settings.
int BuildSettingsRequest(uint8_t* frame);
// 0xA6 0x0D: acknowledge a settings record and ask for the next.
int BuildAcknowledge(uint8_t* frame);
// 0x21 ('0' + n) 0x0D: show reading n on the instrument (0 rate, 1 batch
// target, 2 status, 3 total count).
int BuildShowReading(uint8_t* frame, int reading);
// 0x14 code ('0' + value) 0x0D: write a digit or flag parameter.
int BuildDigitWrite(uint8_t* frame, uint8_t code, int value);
// 0x14 code field 0x0D: write a value parameter; 0 when the field is not
// one the tool may write (IsSettingField).
int BuildValueWrite(uint8_t* frame, uint8_t code, const uint8_t field[kValueFieldSize]);
// 0x14 'm' '0' 0x0D: ends a group of parameter writes.
int BuildEndOfWrites(uint8_t* frame);
// 0x24 0x0D 0x00: the serial-number query to a relay unit, which is sent
// with its NUL (the return value counts it: 3).
int BuildNetworkSerialQuery(uint8_t* frame);
// 0x0C text 0x0D: write the serial number (text in UTF-8).
int BuildSerialNumberWrite(uint8_t* frame, std::size_t size, std::string_view text);
// lead text 0x0D: a Wi-Fi setting 0xC0 to 0xC5 (one byte per character; for
// 0xC3 the four address bytes or the host name).
int BuildWifiText(uint8_t* frame, std::size_t size, uint8_t lead, std::string_view text);
// 0xC6 d1 d2 d3 d4 0x0D: Wi-Fi enabled, security, network, address-is-name.
int BuildWifiFlags(uint8_t* frame, int enabled, int security, int network, int addressIsName);

// Parameter codes of the settings the tool reads and writes.
namespace param {
inline constexpr uint8_t kInputType = '2';
inline constexpr uint8_t kScaleMode = '3';
inline constexpr uint8_t kRateFactor = '4';
inline constexpr uint8_t kRateDecimals = '5';
inline constexpr uint8_t kRateOffset = '6';
inline constexpr uint8_t kTotalScale = '7';
inline constexpr uint8_t kTotalDecimals = '8';
inline constexpr uint8_t kAlarm1High = ':';
inline constexpr uint8_t kAlarm1Level = ';';
inline constexpr uint8_t kAlarm2High = '=';
inline constexpr uint8_t kAlarm2Level = '>';
inline constexpr uint8_t kAnalogueMode = '?';
inline constexpr uint8_t kAnalogueReference = '@';
inline constexpr uint8_t kAnalogueFullScale = 'A';
inline constexpr uint8_t kDigitalScaling = 'B';
inline constexpr uint8_t kWaitTime = 'C';
inline constexpr uint8_t kUpdateTime = 'D';
inline constexpr uint8_t kFlagF = 'F';
inline constexpr uint8_t kBatchScale = 'G';
inline constexpr uint8_t kBatchDecimals = 'H';
inline constexpr uint8_t kBatchDirection = 'I';
inline constexpr uint8_t kPrebatch = 'J';
inline constexpr uint8_t kBatchQuantity = 'K';
inline constexpr uint8_t kCorrectionMode = 'L';
inline constexpr uint8_t kCorrectionValue = 'M';
inline constexpr uint8_t kSensitivity = 'N';
inline constexpr uint8_t kFirst = '0';
inline constexpr uint8_t kLast = 'N';
// Record codes that end the settings stream, and the end-of-writes code.
inline constexpr uint8_t kStreamEnd = 'm';
inline constexpr uint8_t kStreamEndOld = 'P';
}  // namespace param

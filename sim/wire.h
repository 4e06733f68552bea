#pragma once
// Bytes and sizes of the instrument's serial protocol, as the instrument sees
// them. Frames from the tool end in a carriage return; replies are raw bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

namespace wire {

// Codes
inline constexpr std::uint8_t kAck = 0xA6;      // accepted; also the tool's "go on" in a stream
inline constexpr std::uint8_t kStop = 0xAA;     // the tool's "stop" in a stream
inline constexpr std::uint8_t kRefused = 0x15;  // the instrument's answer to a write it rejects
inline constexpr std::uint8_t kCr = 0x0D;       // ends every frame from the tool

// Bytes that are not frames when they arrive at the start of one
inline constexpr std::uint8_t kProbe = 0x65;      // port search: answered with kAck at once
inline constexpr std::uint8_t kNul = 0x00;        // trails the network serial-number query
inline constexpr std::uint8_t kKeepAlive = 0xBD;  // meant for a relay unit, never for us

// Lead bytes of the tool's frames
inline constexpr std::uint8_t kParameter = 0x14;     // parameter write; also leads settings records
inline constexpr std::uint8_t kSerialNumber = 0x0C;  // serial-number write; also leads its reply
inline constexpr std::uint8_t kReadSettings = 0x20;  // followed by kSettingsSelector
inline constexpr std::uint8_t kShowReading = 0x21;   // followed by '0'+n
inline constexpr std::uint8_t kLockQuery = 0x22;
inline constexpr std::uint8_t kResetBatch = 0x23;
inline constexpr std::uint8_t kSerialQuery = 0x24;
inline constexpr std::uint8_t kClose = 0x26;
inline constexpr std::uint8_t kReadReadings = 0x27;
inline constexpr std::uint8_t kStartBatch = 0x2A;
inline constexpr std::uint8_t kStopBatch = 0x2B;
inline constexpr std::uint8_t kResetTotal = 0x2C;
inline constexpr std::uint8_t kWifiFirst = 0xC0;          // Wi-Fi network name
inline constexpr std::uint8_t kWifiRemoteAddress = 0xC3;  // four raw IPv4 bytes or a host name
inline constexpr std::uint8_t kWifiLast = 0xC6;           // flag digits, last of the sequence

inline constexpr std::uint8_t kSettingsSelector = 'P';
inline constexpr std::uint8_t kGroupEnd = 'm';     // 0x14 'm' '0': end of a write group / of the settings stream
inline constexpr std::uint8_t kGroupEndAlt = 'P';  // the other end record of the settings stream
inline constexpr std::uint8_t kDigitZero = '0';

// Reading stream
inline constexpr std::uint8_t kReadingRecord = '0';  // leads every value record
inline constexpr std::uint8_t kReadingsEnd = 'm';    // leads the end record
inline constexpr std::uint8_t kRateId = '0';
inline constexpr std::uint8_t kTotalId = '1';
inline constexpr std::uint8_t kStatusId = '2';
inline constexpr std::uint8_t kCountId = '3';
inline constexpr std::uint8_t kTargetId = '4';

// Sizes
inline constexpr std::size_t kFieldSize = 10;           // value field
inline constexpr std::size_t kSettingsRecordSize = 3;   // 0x14, code, third byte
inline constexpr std::size_t kValueReplySize = 11;      // code, value field
inline constexpr std::size_t kReadingRecordSize = 12;   // '0', id, value field
inline constexpr std::size_t kSerialReplySize = 9;      // 0x0C, up to 8 characters, zero fill
inline constexpr std::size_t kSerialMaxLength = 8;
inline constexpr std::size_t kIpv4Size = 4;
inline constexpr std::size_t kDigitWriteSize = 4;       // 0x14 code digit CR
inline constexpr std::size_t kValueWriteSize = 13;      // 0x14 code field CR

}  // namespace wire
}  // namespace sim

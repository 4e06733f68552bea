#pragma once
// Single bytes with a fixed meaning on the instrument's line.

#include <cstdint>

inline constexpr uint8_t kAck = 0xA6;        // instrument: accepted; tool: go on
inline constexpr uint8_t kStop = 0xAA;       // tool: stop the record stream
inline constexpr uint8_t kCr = 0x0D;         // ends every frame
inline constexpr uint8_t kProbe = 0x65;      // 'e': is an instrument on this port
inline constexpr uint8_t kKeepAlive = 0xBD;  // relay-unit keep-alive

// Command bytes, the first byte of a frame.
inline constexpr uint8_t kParameterWrite = 0x14;
inline constexpr uint8_t kSerialNumber = 0x0C;     // reply lead / write
inline constexpr uint8_t kSettingsRead = 0x20;     // followed by 'P'
inline constexpr uint8_t kShowReading = 0x21;      // '!'
inline constexpr uint8_t kLockQuery = 0x22;        // '"'
inline constexpr uint8_t kResetBatch = 0x23;       // '#'
inline constexpr uint8_t kReadSerial = 0x24;       // '$'
inline constexpr uint8_t kClosing = 0x26;          // '&'
inline constexpr uint8_t kReadingsRequest = 0x27;  // '\''
inline constexpr uint8_t kStartBatch = 0x2A;       // '*'
inline constexpr uint8_t kStopBatch = 0x2B;        // '+'
inline constexpr uint8_t kResetTotal = 0x2C;       // ','
inline constexpr uint8_t kWifiFirst = 0xC0;        // Wi-Fi texts 0xC0..0xC5
inline constexpr uint8_t kWifiFlags = 0xC6;        // last Wi-Fi frame: the four flags

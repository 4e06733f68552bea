#pragma once
// The instrument's 10-byte value field: eight ASCII digits (most significant
// first), a point character and a sign character ('0' positive, '1' negative).
//
// Settings and everything the tool writes use the setting convention: the
// point follows digit index (byte 8 & 0x0F). Live readings use the reading
// convention: byte 8 is the number of decimal places.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kValueFieldSize = 10;

// Scale factors: eight significant digits of the single-precision value.
// Magnitudes of 10^8 or more are clamped to 99999999 with point character '7'.
void EncodeNumber(uint8_t field[kValueFieldSize], std::string_view text);

// Quantities, offsets, levels: the text's last digit lands in byte 5. Never
// writes outside the field: a text with more than six digits, or with its
// point in front of byte 0, keeps its most significant digits in bytes 0-5
// and the point moves so the magnitude is kept. Nine or more integer digits
// are clamped like EncodeNumber.
void EncodeText(uint8_t field[kValueFieldSize], std::string_view text);

// A setting field printed with "%f" (six decimals).
std::string DecodeField(const uint8_t field[kValueFieldSize]);

// Whether a setting field is one the tool may write: eight digits, a point
// character '0' to '7' and a sign character '0' or '1'.
bool IsSettingField(const uint8_t field[kValueFieldSize]);

// Whether a live reading's digits are digits: bytes 0-7 hold digits, after
// padding below '0' at most. Anything else makes the record unusable.
bool IsReadingField(const uint8_t field[kValueFieldSize]);

// A live reading as the display shows it ("HIGH" on overflow).
std::string FormatReading(const uint8_t field[kValueFieldSize]);

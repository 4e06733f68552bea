#pragma once
// The instrument's 10-byte value field: eight ASCII digits, a point character,
// a sign character ('0' positive, '1' negative).
//
// Settings: the decimal point follows digit index (byte 8 & 0x0F); 8 or more
// means no point. Live readings: byte 8 is '0' + the number of decimal
// places; 99999999 with no places is the overflow mark.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/wire.h"

namespace sim {

using ValueField = std::array<std::uint8_t, wire::kFieldSize>;

// How the tool writes a value setting, so that stored defaults look like the
// tool's own writes.
enum class FieldStyle {
  kFactor,    // eight significant digits, e.g. 1 -> 10000000 point '0'
  kQuantity,  // last digit in byte 5, e.g. 100 -> 00010000 point '5'
};

// A decimal number text ("12.5", "-3") as a setting field. Empty when the
// text is not a number or does not fit the style (more than six digits for a
// quantity, 10^8 or more for a factor).
std::optional<ValueField> EncodeSetting(std::string_view text, FieldStyle style);

// The number a setting field holds; empty when a digit, the point or the sign
// character is not one the instrument accepts.
std::optional<double> DecodeSetting(const ValueField& field);

// A reading of `units` in steps of 10^-places (places 0..7). Magnitudes above
// eight digits become the overflow mark, keeping the sign.
ValueField EncodeReading(std::int64_t units, int places);

}  // namespace sim

#pragma once
// Setting fields as exact decimal texts, with no binary floating point on
// the way: what a backup keeps, what diff compares, and the instrument's own
// value that a page shows before the operator touches it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/value_field.h"

// The value a setting field holds: an optional '-', the integer digits
// without leading zeros ("0" below 1) and the fraction without trailing
// zeros ("1234.567", "90000", "-0.5"). Nothing for a field the tool could
// not write back (IsSettingField): such a field is no value at all.
std::optional<std::string> ExactFieldText(const uint8_t field[kValueFieldSize]);

// The same form for a typed or stored decimal text ("+05.500" is "5.5",
// "-0" is "0"); nothing when the whole text is not a plain decimal number
// (sign, digits, optional point and fraction).
std::optional<std::string> CanonicalDecimal(std::string_view text);

// Two decimal texts with the same value ("5" and "5.000000"); texts that
// are not numbers are the same only when equal as texts.
bool SameDecimal(std::string_view a, std::string_view b);

// How a field lays out its digits: scale factors from byte 0, as
// EncodeNumber does; quantities with the last digit in byte 5, as
// EncodeText does, moved right when the value needs more digits.
enum class FieldLayout { kFactor, kQuantity };

// The decimal text into the field exactly. False, leaving the field alone,
// when the text is not a plain decimal number or needs more than the eight
// digits the field has.
bool EncodeExact(uint8_t field[kValueFieldSize], std::string_view decimal, FieldLayout layout);

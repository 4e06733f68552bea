#pragma once
// The rules that rewrite a typed number into the canonical text the
// instrument's six-position display can show. Input is never rejected: text
// that is not a number becomes 0 in the rule's form.

#include <string>
#include <string_view>

// Signed value with a fixed number of decimals; the point moves left until
// the value fits six positions (the minus sign takes one).
std::string FormatFixedPlaces(std::string_view text, int places);

// Scale factor: magnitude only, as many decimals as fit beside its integer
// digits in six positions.
std::string FormatSixDigits(std::string_view text);

// A decimal-places count: the integer read from the text, at most 6.
std::string FormatPlaceCount(std::string_view text);

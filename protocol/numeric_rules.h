#pragma once
// The rules that rewrite a typed number into the canonical text the
// instrument's six-position display can show. Input is never rejected: text
// that is not a number becomes 0 in the rule's form.

#include <string>
#include <string_view>

// Every rule returns its own result unchanged, so a field may be normalised
// any number of times.

// Signed value with a fixed number of decimals; the point moves left until
// the value fits six positions (the minus sign takes one), but never past the
// first significant digit, so a value below 1 keeps its "0" or "-0". A value
// that still does not fit after rounding, or lies beyond single precision,
// becomes the largest one the field holds with its sign ("9999.99" at 2).
// Counts above 6 act as 6; a negative count prints six decimals.
std::string FormatFixedPlaces(std::string_view text, int places);

// Scale factor: magnitude only, as many decimals as fit beside its integer
// digits in six positions; too large a value becomes 999999.
std::string FormatSixDigits(std::string_view text);

// A decimal-places count: the integer read from the text, at most 6.
std::string FormatPlaceCount(std::string_view text);

// FormatFixedPlaces, with fewer decimals where the value field's six digits
// could not carry them all, so that what a page shows is what is sent.
// Counts above six act as six, a negative count prints six decimals.
std::string FitFixedPlaces(std::string_view text, int places);

// A wait time: whole seconds, 0 to 20.
std::string FormatWaitTime(std::string_view text);

// Digital scaling: a magnitude of at most 1, five decimals.
std::string FormatDigitalScaling(std::string_view text);

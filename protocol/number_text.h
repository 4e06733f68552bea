#pragma once
// Numbers read from and printed to text the same way under every locale.
//
// The rules work in single precision: a text is read as a double and rounded
// to float at once, exactly as the instrument's six-position display expects.

#include <optional>
#include <string>
#include <string_view>

// The longest leading part of the text that reads as a decimal number
// (white space, sign, digits, point, fraction, exponent), rounded to single
// precision. No such part, or a value outside the single-precision range
// (inf, nan, 1e99), reads as 0.
float ReadSingle(std::string_view text);

// As ReadSingle, but a value beyond the single-precision range reads as
// infinity with its sign, so that a rule can clamp it instead of showing 0.
// A value too small for double precision reads as 0 with its sign.
float ReadSingleOrInfinity(std::string_view text);

// The whole text as a number: white space around it, an optional sign,
// digits with an optional point and fraction, an optional exponent. Nothing
// when anything else is in the text; a value beyond double precision reads
// as infinity with its sign.
std::optional<double> ReadWholeNumber(std::string_view text);

// Whether the whole text is a plain decimal number: an optional minus sign,
// digits, and an optional point with digits after it ("-12.50", "3").
bool IsPlainDecimal(std::string_view text);

// Optional white space, an optional sign and decimal digits; stops at the
// first other character; no digits read as 0; clamped to the 32-bit range.
int ReadInteger(std::string_view text);

// Fixed point with the given number of decimals, rounded to nearest, as
// "%.*f" prints it in the C locale. A negative count prints six decimals.
std::string PrintFixed(double value, int places);

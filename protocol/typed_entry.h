#pragma once
// A number the operator typed, checked against what its field can hold
// before anything is shown in the instrument's form or sent. Rounding to
// the field's decimals is accepted; a value the field cannot hold, or text
// that is not a number as a whole, is refused, never turned into another
// number. Texts are in the C locale: the page has taken the operator's
// decimal comma already.

#include <string>
#include <string_view>

struct TypedEntry {
  bool accepted = false;
  std::string text;     // accepted: the canonical text to show and send
  std::string largest;  // refused: the largest value the field holds
};

// A signed quantity, offset, level or target in `places` decimals; the
// point never moves to make a value fit. With places outside 0 to 6 (the
// instrument reports a count the display has not) the value keeps the
// decimals it has, rounded to the six digits the field carries.
TypedEntry EnterQuantity(std::string_view typed, int places);

// A scale factor: not negative, six positions.
TypedEntry EnterFactor(std::string_view typed);

// A decimal-places count: a whole number from 0 to 6.
TypedEntry EnterPlaceCount(std::string_view typed);

// A wait time: whole seconds from 0 to 20.
TypedEntry EnterWaitTime(std::string_view typed);

// Digital scaling: its magnitude, at most 1.0 (larger values become 1.0).
TypedEntry EnterDigitalScaling(std::string_view typed);

#pragma once
// The parameters of the settings block one by one: code, name, where the
// block keeps each, and the rule a page applies to its text before sending.

#include <cstdint>
#include <span>
#include <string>

#include "protocol/instrument_settings.h"

// How a page turns a parameter's text into what it sends.
enum class EntryRule {
  kIndex,       // a radio group, list or trackbar position: 0 to `highest`
  kPlaceCount,  // decimal places, FormatPlaceCount
  kWaitTime,    // whole seconds, FormatWaitTime
  kFactor,      // scale factor, FormatSixDigits, sent with EncodeNumber
  kScaling,     // digital scaling, FormatDigitalScaling, sent with EncodeNumber
  kQuantity,    // FitFixedPlaces in the places of `placesCode`, sent with EncodeText
};

// A parameter and the present byte of the group it belongs to: several
// parameters (decimal places, direction, alarm sides) arrive with a group
// whose present byte stands for all of them.
struct SettingsParameter {
  uint8_t code;
  const char* name;
  uint8_t InstrumentSettings::*digit;      // digits and flags
  ValueBytes InstrumentSettings::*value;   // value fields
  uint8_t InstrumentSettings::*present;
  EntryRule rule;
  int highest;         // digits and flags: the highest value the page offers
  uint8_t placesCode;  // kQuantity: the parameter holding its decimal places
};

// Every parameter the pages show, in code order.
std::span<const SettingsParameter> SettingsParameters();

// nullptr for a code no page shows.
const SettingsParameter* FindSettingsParameter(uint8_t code);

inline bool IsPresent(const SettingsParameter& p, const InstrumentSettings& s) { return s.*(p.present) != 0; }

// Whether a digit is one the page offers for the parameter.
bool DigitInRange(const SettingsParameter& p, int value);

// Whether the block holds a value of the parameter that the page can show
// and write back: a digit in range, a field the tool may write. The instrument
// may report others; they are unknown until the operator chooses a value.
bool HoldsKnownValue(const SettingsParameter& p, const InstrumentSettings& s);

/*
 * Takes a page's text back into the settings block. An index is checked against the highest
 * choice; for the other rules the matching formatter rewrites the text, and the block is written
 * only if the number survived that rewrite. Each check comes before its write, so a refused text
 * changes nothing.
 */
#include "protocol/parameter_entry.h"

#include <string>

#include "protocol/number_text.h"
#include "protocol/numeric_rules.h"
#include "protocol/value_field.h"

namespace {

bool IsWholeNumber(std::string_view text) {
  return IsPlainDecimal(text) && text.find_first_of("-.") == std::string_view::npos;
}

// The rule keeps the number: its text may differ in form only ("2.000000"
// and "2.00000"), read in the single precision the rules work in.
bool Kept(std::string_view text, const std::string& ruled) {
  return IsPlainDecimal(text) && ReadSingle(ruled) == ReadSingle(text);
}

bool StoreDigit(const SettingsParameter& p, std::string_view text, const std::string& ruled, InstrumentSettings& s) {
  // A wait time of 25 is ruled to 20, differs and is refused. Equality also bounds the number by
  // the rule's limit, so the cast below loses nothing.
  if (!IsWholeNumber(text) || ReadInteger(ruled) != ReadInteger(text)) return false;
  s.*(p.digit) = static_cast<uint8_t>(ReadInteger(text));
  return true;
}

int PlacesOf(uint8_t code, const InstrumentSettings& s) {
  const SettingsParameter* places = FindSettingsParameter(code);
  return places ? s.*(places->digit) : 0;
}

}  // namespace

bool StoreParameterText(const SettingsParameter& p, std::string_view text, InstrumentSettings& s) {
  switch (p.rule) {
    case EntryRule::kIndex:
      if (!IsWholeNumber(text) || ReadInteger(text) > p.highest) return false;
      s.*(p.digit) = static_cast<uint8_t>(ReadInteger(text));
      return true;
    case EntryRule::kPlaceCount:
      return StoreDigit(p, text, FormatPlaceCount(text), s);
    case EntryRule::kWaitTime:
      return StoreDigit(p, text, FormatWaitTime(text), s);
    case EntryRule::kFactor:
    case EntryRule::kScaling: {
      const std::string ruled = p.rule == EntryRule::kFactor ? FormatSixDigits(text) : FormatDigitalScaling(text);
      if (!Kept(text, ruled)) return false;
      EncodeNumber((s.*(p.value)).data(), ruled);
      return true;
    }
    case EntryRule::kQuantity: {
      // At two places, 12345.5 has five integer characters where four fit; the rule shifts it to
      // 1234.55, and Kept refuses it.
      const std::string ruled = FitFixedPlaces(text, PlacesOf(p.placesCode, s));
      if (!Kept(text, ruled)) return false;
      EncodeText((s.*(p.value)).data(), ruled);
      return true;
    }
  }
  return false;
}

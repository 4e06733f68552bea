#pragma once
// The instrument's stored parameters. Each has a one-character code and one
// of three kinds: a digit (sent as '0' + value, so 63 is 'o'), a flag ('0' or
// '1'), or a 10-byte value field. An instrument model has a subset of them;
// absent ones are left out of the settings stream.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/value_codec.h"

namespace sim {

enum class ParamKind { kDigit, kFlag, kValue };

struct ParamInfo {
  char code;
  ParamKind kind;
  FieldStyle style;           // value parameters only
  const char* default_value;  // decimal text
  const char* name;
};

// Every parameter, in the order the settings stream sends them.
inline constexpr std::array<ParamInfo, 26> kParameters{{
    {'2', ParamKind::kDigit, FieldStyle::kQuantity, "0", "input type"},
    {'N', ParamKind::kDigit, FieldStyle::kQuantity, "32", "input sensitivity"},
    {'3', ParamKind::kDigit, FieldStyle::kQuantity, "0", "scale mode (1 divide)"},
    {'G', ParamKind::kValue, FieldStyle::kFactor, "1", "batch scale factor"},
    {'H', ParamKind::kDigit, FieldStyle::kQuantity, "2", "batch decimal places"},
    {'I', ParamKind::kDigit, FieldStyle::kQuantity, "0", "batch direction (1 down)"},
    {'K', ParamKind::kValue, FieldStyle::kQuantity, "100", "batch quantity"},
    {'J', ParamKind::kValue, FieldStyle::kQuantity, "5", "prebatch quantity"},
    {'L', ParamKind::kDigit, FieldStyle::kQuantity, "0", "batch correction (1 auto)"},
    {'M', ParamKind::kValue, FieldStyle::kQuantity, "0", "correction value"},
    {'7', ParamKind::kValue, FieldStyle::kFactor, "1", "total scale factor"},
    {'8', ParamKind::kDigit, FieldStyle::kQuantity, "2", "total decimal places"},
    {'4', ParamKind::kValue, FieldStyle::kFactor, "1", "rate factor"},
    {'5', ParamKind::kDigit, FieldStyle::kQuantity, "1", "rate decimal places"},
    {'6', ParamKind::kValue, FieldStyle::kQuantity, "0", "rate offset"},
    {':', ParamKind::kFlag, FieldStyle::kQuantity, "1", "alarm 1 high"},
    {'=', ParamKind::kFlag, FieldStyle::kQuantity, "0", "alarm 2 high"},
    {';', ParamKind::kValue, FieldStyle::kQuantity, "80", "alarm 1 level"},
    {'>', ParamKind::kValue, FieldStyle::kQuantity, "20", "alarm 2 level"},
    {'D', ParamKind::kDigit, FieldStyle::kQuantity, "1", "update time index"},
    {'C', ParamKind::kDigit, FieldStyle::kQuantity, "5", "wait time (s)"},
    {'?', ParamKind::kDigit, FieldStyle::kQuantity, "6", "analogue output mode (6 4-20mA)"},
    {'@', ParamKind::kValue, FieldStyle::kQuantity, "0", "analogue reference"},
    {'A', ParamKind::kValue, FieldStyle::kQuantity, "100", "analogue full scale"},
    {'B', ParamKind::kValue, FieldStyle::kFactor, "1", "digital scaling"},
    {'F', ParamKind::kFlag, FieldStyle::kQuantity, "0", "flag F"},
}};

// All codes in stream order.
inline constexpr std::string_view kAllParameterCodes = "2N3GHIKJLM78456:=;>DC?@ABF";

constexpr bool CodesMatchTable() {
  if (kAllParameterCodes.size() != kParameters.size()) return false;
  for (std::size_t i = 0; i < kParameters.size(); ++i)
    if (kAllParameterCodes[i] != kParameters[i].code) return false;
  return true;
}
static_assert(CodesMatchTable());

const ParamInfo* FindParameter(char code);

// A copyable value: tests get snapshots of it.
class SettingsStore {
 public:
  // Throws std::invalid_argument for a code that is not a parameter.
  explicit SettingsStore(std::string_view present_codes = kAllParameterCodes);

  void SetPresent(std::string_view present_codes);
  bool Present(char code) const;
  std::vector<char> PresentInStreamOrder() const;

  int Digit(char code) const;  // digit and flag parameters
  const ValueField& Field(char code) const;  // value parameters
  // The value as a number: the digit, the flag, or the decoded field (0 when
  // the field does not decode).
  double Number(char code) const;

  void SetDigit(char code, int value);
  void SetField(char code, const ValueField& field);
  // "code=decimal text" form used by configuration; false when the code is
  // unknown or the text does not suit the parameter.
  bool SetFromText(char code, std::string_view text);

 private:
  struct Slot {
    bool present = false;
    int digit = 0;
    ValueField field{};
  };
  Slot& At(char code);
  const Slot& At(char code) const;

  std::array<Slot, kParameters.size()> slots_;
};

}  // namespace sim

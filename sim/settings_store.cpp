#include "sim/settings_store.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace sim {
namespace {

constexpr int kMaxDigitValue = 0xFF - '0';  // the digit travels as one byte '0' + value

std::size_t IndexOf(char code) {
  for (std::size_t i = 0; i < kParameters.size(); ++i)
    if (kParameters[i].code == code) return i;
  throw std::invalid_argument(std::string("not a parameter code: ") + code);
}

}  // namespace

const ParamInfo* FindParameter(char code) {
  for (const ParamInfo& p : kParameters)
    if (p.code == code) return &p;
  return nullptr;
}

SettingsStore::SettingsStore(std::string_view present_codes) {
  for (const ParamInfo& p : kParameters) {
    const bool ok = SetFromText(p.code, p.default_value);
    if (!ok) throw std::logic_error(std::string("bad default for parameter ") + p.code);
  }
  SetPresent(present_codes);
}

void SettingsStore::SetPresent(std::string_view present_codes) {
  for (char c : present_codes) IndexOf(c);  // validate before changing anything
  for (Slot& s : slots_) s.present = false;
  for (char c : present_codes) At(c).present = true;
}

bool SettingsStore::Present(char code) const { return At(code).present; }

std::vector<char> SettingsStore::PresentInStreamOrder() const {
  std::vector<char> codes;
  for (std::size_t i = 0; i < kParameters.size(); ++i)
    if (slots_[i].present) codes.push_back(kParameters[i].code);
  return codes;
}

int SettingsStore::Digit(char code) const { return At(code).digit; }

const ValueField& SettingsStore::Field(char code) const { return At(code).field; }

double SettingsStore::Number(char code) const {
  if (FindParameter(code)->kind != ParamKind::kValue) return At(code).digit;
  return DecodeSetting(At(code).field).value_or(0.0);
}

void SettingsStore::SetDigit(char code, int value) { At(code).digit = value; }

void SettingsStore::SetField(char code, const ValueField& field) { At(code).field = field; }

bool SettingsStore::SetFromText(char code, std::string_view text) {
  const ParamInfo* param = FindParameter(code);
  if (param == nullptr) return false;
  if (param->kind == ParamKind::kValue) {
    const auto field = EncodeSetting(text, param->style);
    if (!field) return false;
    At(code).field = *field;
    return true;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  const int max = param->kind == ParamKind::kFlag ? 1 : kMaxDigitValue;
  if (value < 0 || value > max) return false;
  At(code).digit = value;
  return true;
}

SettingsStore::Slot& SettingsStore::At(char code) { return slots_[IndexOf(code)]; }

const SettingsStore::Slot& SettingsStore::At(char code) const { return slots_[IndexOf(code)]; }

}  // namespace sim

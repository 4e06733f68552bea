/*
 * Turns a backup's values into the list of writes a restore needs, without sending anything.
 * PlanRestore walks the pages in write order, so the changes come out grouped by page, as the
 * writing loop of the restore command expects. Each text is converted by StoreValue or StoreDigit,
 * then compared with what Now reports.
 */
#include "cli/restore_plan.h"

#include <iterator>

#include "cli/backup_values.h"
#include "protocol/decimal_field.h"
#include "protocol/write_order.h"

namespace {

// Why the text cannot go into the parameter's field; empty when it can, the
// field then in `field`.
std::string StoreValue(const SettingsParameter& p, const std::string& text, ValueBytes& field) {
  // Must come first: a missing result from BackupFieldValue is reported as too many digits.
  if (!CanonicalDecimal(text)) return "is not a number";
  std::optional<std::string> value = BackupFieldValue(text);
  if (!value) return "has more digits than the instrument's field holds (eight)";
  EncodeExact(field.data(), *value, LayoutOf(p));  // BackupFieldValue gives only values it holds
  return {};
}

std::string StoreDigit(const SettingsParameter& p, const std::string& text, int& digit) {
  std::optional<int> value = BackupDigit(text);
  if (!value) return "is not a whole number";
  if (!DigitInRange(p, *value)) return "is outside 0 to " + std::to_string(p.highest);
  digit = *value;
  return {};
}

// The value the instrument holds, for the list of changes.
std::string Now(const SettingsParameter& p, const InstrumentSettings& s) {
  if (p.digit) return std::to_string(s.*(p.digit));
  const ValueBytes& field = s.*(p.value);
  // A field that holds no number still gets a text, so its change can be listed.
  return ExactFieldText(field.data()).value_or("no number (" + DescribeField(field) + ")");
}

}  // namespace

std::optional<Failure> PlanRestore(const std::string& path, const std::map<char, std::string>& values,
                                   const InstrumentSettings& current, RestorePlan& plan) {
  // Starting from the current settings keeps the instrument's own value wherever the backup names
  // none or agrees.
  plan = RestorePlan{current, {}, {}};
  // Codes are taken out as the pages claim them; the remainder is what no page writes.
  std::map<char, std::string> unused = values;
  for (int page = 0; page < static_cast<int>(std::size(kPageWriteOrder)); ++page) {
    for (uint8_t code : kPageWriteOrder[page].codes) {
      auto value = unused.find(static_cast<char>(code));
      if (value == unused.end()) continue;
      const std::string text = value->second;
      unused.erase(value);
      const SettingsParameter& p = *FindSettingsParameter(code);
      // Checked before the text is converted, so an unusable value for an absent parameter does
      // not refuse the restore.
      if (!IsPresent(p, current)) {
        plan.leftOut.push_back(static_cast<char>(code));
        continue;
      }
      ValueBytes field{};
      int digit = 0;
      const std::string problem = p.value ? StoreValue(p, text, field) : StoreDigit(p, text, digit);
      if (!problem.empty()) {
        // Earlier changes remain in `plan` here, so callers must heed the Failure.
        return Failure{kExitRefused, path + ": " + static_cast<char>(code) + " " + p.name + " \"" + text + "\" " +
                                         problem + ": nothing was written"};
      }
      // What the instrument holds already, by value, is not written again.
      const std::string now = Now(p, current);
      // Read back from the encoded field, to show what will be written rather than the backup's
      // spelling.
      const std::string wanted = p.value ? *ExactFieldText(field.data()) : std::to_string(digit);
      if (HoldsKnownValue(p, current) && SameDecimal(now, wanted)) continue;
      if (p.value) plan.wanted.*(p.value) = field;
      else plan.wanted.*(p.digit) = static_cast<uint8_t>(digit);
      plan.changes.push_back({&p, page, now, wanted});
    }
  }
  for (const auto& [code, text] : unused) plan.leftOut.push_back(code);
  return std::nullopt;
}

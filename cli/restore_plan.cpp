#include "cli/restore_plan.h"

#include <iterator>

#include "protocol/parameter_entry.h"
#include "protocol/write_order.h"

std::optional<Failure> PlanRestore(const std::string& path, const std::map<char, std::string>& values,
                                   const InstrumentSettings& current, RestorePlan& plan) {
  plan = RestorePlan{current, {}, {}};
  std::map<char, std::string> unused = values;
  for (int page = 0; page < static_cast<int>(std::size(kPageWriteOrder)); ++page) {
    for (uint8_t code : kPageWriteOrder[page].codes) {
      auto value = unused.find(static_cast<char>(code));
      if (value == unused.end()) continue;
      const std::string text = value->second;
      unused.erase(value);
      const SettingsParameter& p = *FindSettingsParameter(code);
      if (!IsPresent(p, current)) {
        plan.leftOut.push_back(static_cast<char>(code));
        continue;
      }
      // The same text as the instrument's needs no rule: it is what it holds.
      const std::string now = ParameterText(p, current);
      if (text == now) continue;
      if (!StoreParameterText(p, text, plan.wanted)) {
        return Failure{kExitRefused, path + ": " + static_cast<char>(code) + " " + p.name + " \"" + text +
                                         "\" is not a value the instrument takes: nothing was written"};
      }
      std::string wanted = ParameterText(p, plan.wanted);
      if (wanted != now) plan.changes.push_back({&p, page, now, wanted});
    }
  }
  for (const auto& [code, text] : unused) plan.leftOut.push_back(code);
  return std::nullopt;
}

#pragma once
// What a restore changes on an instrument: each of the backup's values
// turned into the instrument's form exactly, compared by value with what
// the instrument holds, in the order the pages write.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "protocol/instrument_settings.h"
#include "protocol/settings_parameters.h"

struct RestoreChange {
  const SettingsParameter* parameter;
  int page;  // index into kPageWriteOrder
  std::string now;     // as the instrument holds it
  std::string wanted;  // as it will be written
};

struct RestorePlan {
  InstrumentSettings wanted;  // the instrument's settings with the backup's values stored
  std::vector<RestoreChange> changes;  // in write order
  // Codes in the backup that are not written: parameters this instrument
  // does not have, or none the pages write.
  std::vector<char> leftOut;
};

// A value the instrument cannot hold (not a number, more digits than a
// field has, a digit beyond the page's choices) refuses the whole restore
// (exit 1), naming the parameter.
std::optional<Failure> PlanRestore(const std::string& path, const std::map<char, std::string>& values,
                                   const InstrumentSettings& current, RestorePlan& plan);

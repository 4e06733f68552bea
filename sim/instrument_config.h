#pragma once
// What a simulated instrument is at power-up.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/faults.h"
#include "sim/settings_store.h"

namespace sim {

struct InstrumentConfig {
  std::string serial_number = "10000001";  // at most 8 characters are reported
  std::string present_codes{kAllParameterCodes};
  bool end_with_p = false;  // settings stream ends with 0x14 'P' '0' instead of 'm'
  bool rate_reading = true;
  bool total_reading = true;
  // Reply digit to the lock query: 0 unlocked (1 while a batch runs), 1..5
  // locked; 6..9 are out of range and must be treated as locked by the tool.
  int lock_state = 0;
  bool lock_bad_lead = false;  // the lock reply starts with a byte other than 0x22
  double frequency_hz = 50.0;
  bool batch_running = false;  // a batch is under way at power-up
  // An operator starts the next batch this many seconds after the tool
  // first saw the last one at End, so that batches keep coming (the demo).
  std::optional<double> restart_after_s;
  // Initial values as (code, decimal text); see SettingsStore::SetFromText.
  std::vector<std::pair<char, std::string>> settings;
  // Every stored parameter and which are present, as another instrument
  // held them (one unplugged and plugged in again); replaces present_codes,
  // and `settings` apply on top.
  std::optional<SettingsStore> store;
  // Value fields byte for byte, set after `settings`: what an instrument may
  // hold that no text gives (eight digits in any layout, bytes that are not
  // digits).
  std::vector<std::pair<char, ValueField>> fields;
  Faults faults;
};

}  // namespace sim

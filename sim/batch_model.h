#pragma once
// The running batch behind the live readings. Pulses arrive at a steady
// input frequency; the batch count, the total count and the rate are those
// pulses scaled by the stored factors. The model is evaluated lazily: every
// call brings it up to the given time, so it costs nothing while idle and is
// exact for any clock a test hands in.

#include <cstdint>

#include "sim/settings_store.h"
#include "sim/wire.h"

namespace sim {

// The digit of the status record.
enum class BatchStatus : std::uint8_t { kStopped = 0, kReset = 1, kBatch = 2, kPrebatch = 3, kEnd = 4 };

// A shown number: units × 10^-places.
struct Scaled {
  std::int64_t units = 0;
  int places = 0;
  bool operator==(const Scaled&) const = default;
};

// The settings the batch depends on, read afresh at every step so that a
// write takes effect at once. Scale mode '3' = 1 divides by each factor,
// any other value multiplies.
struct BatchScaling {
  bool divide = false;
  double batch_factor = 1;  // 'G'
  int batch_places = 2;     // 'H'
  bool count_down = false;  // 'I'
  double quantity = 100;    // 'K'
  double prebatch = 5;      // 'J'
  double total_factor = 1;  // '7'
  int total_places = 2;     // '8'
  double rate_factor = 1;   // '4'
  int rate_places = 1;      // '5'
  double rate_offset = 0;   // '6'

  static BatchScaling From(const SettingsStore& settings);
};

struct BatchReadings {
  BatchStatus status = BatchStatus::kReset;
  Scaled target;
  Scaled count;
  Scaled rate;
  Scaled total;
};

class BatchModel {
 public:
  BatchModel(double frequency_hz, TimePoint now);

  // Batch, from Stopped, Reset or End (End begins a new batch from 0).
  void Start(const BatchScaling& s, TimePoint now);
  // Stopped, keeping the count; only a running batch stops.
  void Stop(const BatchScaling& s, TimePoint now);
  // Reset: the count back to 0, or to the target when counting down.
  void Reset(const BatchScaling& s, TimePoint now);
  void ResetTotal(const BatchScaling& s, TimePoint now);
  void SetFrequency(double hz, const BatchScaling& s, TimePoint now);

  // Counts the pulses up to `now` under `s`. Callers advance under the old
  // settings before they change them.
  void Advance(const BatchScaling& s, TimePoint now);
  BatchReadings Read(const BatchScaling& s, TimePoint now);
  // Batch or Prebatch at `now`.
  bool Running(const BatchScaling& s, TimePoint now);

 private:
  bool Running() const;
  void UpdateRunningStatus(const BatchScaling& s);
  std::int64_t CountedUnits(const BatchScaling& s) const;  // towards the target, 0 up

  BatchStatus status_ = BatchStatus::kReset;
  double frequency_hz_;
  double batch_pulses_ = 0;
  double total_pulses_ = 0;
  TimePoint last_;
};

}  // namespace sim

/*
 * Turns elapsed time into pulses, and pulses into the status, count, total and rate that are read
 * out. Start, Read and the other calls first run Advance, which adds frequency times the seconds
 * since last_ and ends the batch at its target. Only then do they change or report anything.
 * Pulses are kept unscaled, and the factors and decimal places are applied when a value is
 * compared or read.
 */
#include "sim/batch_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {
namespace {

constexpr int kMaxPlaces = 7;
// Keeps double-to-integer conversions defined; far beyond eight digits.
constexpr double kUnitsLimit = 1e15;
// Absorbs binary rounding so that 0.3 scaled to one place counts as 3, not 2.
constexpr double kFloorSlack = 1e-6;

int ClampPlaces(double places) { return std::clamp(static_cast<int>(places), 0, kMaxPlaces); }

// A factor of zero or less gives 0, so no pulse counts and nothing is divided by zero. Dividing by
// 4 gives 0.25 per pulse.
double PerPulse(double factor, bool divide) {
  if (divide) return factor > 0 ? 1.0 / factor : 0.0;
  return std::max(factor, 0.0);
}

std::int64_t FloorUnits(double value, int places) {
  return static_cast<std::int64_t>(
      std::floor(std::clamp(value * std::pow(10.0, places) + kFloorSlack, -kUnitsLimit, kUnitsLimit)));
}

// Takes the nearest unit: 12.349 at two places gives 1235, where FloorUnits gives 1234.
std::int64_t RoundUnits(double value, int places) {
  return static_cast<std::int64_t>(std::llround(std::clamp(value * std::pow(10.0, places), -kUnitsLimit, kUnitsLimit)));
}

std::int64_t TargetUnits(const BatchScaling& s) { return RoundUnits(s.quantity, s.batch_places); }

// Pulses after which the count reaches the target; infinite when the factor
// lets no pulse count.
double PulsesToTarget(const BatchScaling& s) {
  // Going through TargetUnits ends the batch at the rounded target that is shown. A quantity of
  // 100 at 0.25 per pulse takes 400 pulses.
  const double per_pulse = PerPulse(s.batch_factor, s.divide);
  if (per_pulse <= 0) return std::numeric_limits<double>::infinity();
  const double target = static_cast<double>(TargetUnits(s)) / std::pow(10.0, s.batch_places);
  return target / per_pulse;
}

}  // namespace

BatchScaling BatchScaling::From(const SettingsStore& settings) {
  BatchScaling s;
  s.divide = settings.Digit('3') == 1;
  s.batch_factor = settings.Number('G');
  s.batch_places = ClampPlaces(settings.Number('H'));
  s.count_down = settings.Digit('I') == 1;
  s.quantity = settings.Number('K');
  s.prebatch = settings.Number('J');
  s.total_factor = settings.Number('7');
  s.total_places = ClampPlaces(settings.Number('8'));
  s.rate_factor = settings.Number('4');
  s.rate_places = ClampPlaces(settings.Number('5'));
  s.rate_offset = settings.Number('6');
  return s;
}

BatchModel::BatchModel(double frequency_hz, TimePoint now) : frequency_hz_(frequency_hz), last_(now) {}

bool BatchModel::Running() const {
  return status_ == BatchStatus::kBatch || status_ == BatchStatus::kPrebatch;
}

void BatchModel::Advance(const BatchScaling& s, TimePoint now) {
  if (now <= last_) return;
  const double seconds = std::chrono::duration<double>(now - last_).count();
  // Moves on even when nothing runs, so stopped time is not counted after a later Start.
  last_ = now;
  if (!Running()) return;
  double pulses = frequency_hz_ * seconds;
  const double limit = PulsesToTarget(s);
  if (batch_pulses_ + pulses >= limit) {
    // With a limit of 400, 390 pulses counted and 50 new ones, only 10 reach the total. A target
    // lowered below the count adds none.
    pulses = std::max(0.0, limit - batch_pulses_);
    batch_pulses_ = std::max(batch_pulses_, limit);
    status_ = BatchStatus::kEnd;
  } else {
    batch_pulses_ += pulses;
  }
  total_pulses_ += pulses;
  UpdateRunningStatus(s);
}

void BatchModel::UpdateRunningStatus(const BatchScaling& s) {
  if (!Running()) return;
  if (batch_pulses_ >= PulsesToTarget(s)) {
    status_ = BatchStatus::kEnd;
    return;
  }
  // With a target of 10000 units and a prebatch of 500, Prebatch begins at 9500 counted. A changed
  // setting can also lead back to Batch.
  const std::int64_t remaining = TargetUnits(s) - CountedUnits(s);
  const bool prebatch = remaining <= RoundUnits(s.prebatch, s.batch_places);
  status_ = prebatch ? BatchStatus::kPrebatch : BatchStatus::kBatch;
}

std::int64_t BatchModel::CountedUnits(const BatchScaling& s) const {
  const std::int64_t target = TargetUnits(s);
  // Flooring the pulses could leave the finished count one unit short.
  if (status_ == BatchStatus::kEnd) return target;
  const std::int64_t counted = FloorUnits(batch_pulses_ * PerPulse(s.batch_factor, s.divide), s.batch_places);
  return std::min(counted, target);
}

void BatchModel::Start(const BatchScaling& s, TimePoint now) {
  Advance(s, now);
  if (Running()) return;
  if (status_ == BatchStatus::kEnd) batch_pulses_ = 0;
  status_ = BatchStatus::kBatch;
  // A zero target ends the batch here at once. The status must already be kBatch, since
  // UpdateRunningStatus ignores a batch that is not running.
  UpdateRunningStatus(s);
}

void BatchModel::Stop(const BatchScaling& s, TimePoint now) {
  Advance(s, now);
  if (Running()) status_ = BatchStatus::kStopped;
}

void BatchModel::Reset(const BatchScaling& s, TimePoint now) {
  Advance(s, now);
  status_ = BatchStatus::kReset;
  batch_pulses_ = 0;
}

void BatchModel::ResetTotal(const BatchScaling& s, TimePoint now) {
  // Without this, the next call would add pulses from before the reset to the cleared total.
  Advance(s, now);
  total_pulses_ = 0;
}

void BatchModel::SetFrequency(double hz, const BatchScaling& s, TimePoint now) {
  Advance(s, now);
  frequency_hz_ = std::max(hz, 0.0);
}

bool BatchModel::Running(const BatchScaling& s, TimePoint now) {
  Advance(s, now);
  return Running();
}

BatchReadings BatchModel::Read(const BatchScaling& s, TimePoint now) {
  Advance(s, now);
  BatchReadings r;
  r.status = status_;
  r.target = {TargetUnits(s), s.batch_places};
  const std::int64_t counted = CountedUnits(s);
  r.count = {s.count_down ? r.target.units - counted : counted, s.batch_places};
  // Rate and frequency are related as the tool's Input page undoes them:
  // frequency = rate / factor - offset (multiply) or rate * factor - offset (divide).
  const double input = frequency_hz_ + s.rate_offset;
  // The rate follows the input even when no batch runs: 50 Hz, no offset and a dividing factor of
  // 2 give 25.
  const double rate = s.divide ? (s.rate_factor != 0 ? input / s.rate_factor : 0.0) : input * s.rate_factor;
  r.rate = {RoundUnits(rate, s.rate_places), s.rate_places};
  r.total = {FloorUnits(total_pulses_ * PerPulse(s.total_factor, s.divide), s.total_places), s.total_places};
  return r;
}

}  // namespace sim

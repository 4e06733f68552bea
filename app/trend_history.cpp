#include "app/trend_history.h"

#include <algorithm>

void TrendHistory::Add(TrendMs at, const TrendSource& source, const ReadingSet& readings) {
  now_ = std::max(now_, at);
  const InstrumentTrend* current = Current();
  if (!current || current->source.serial != source.serial) {
    if (current) instruments_[current_].series.Break(at);
    auto kept = std::ranges::find_if(instruments_, [&](const InstrumentTrend& i) { return i.source.serial == source.serial; });
    if (kept == instruments_.end()) {
      instruments_.push_back({source, FreeSlot(), TrendSeries(span_)});
      kept = instruments_.end() - 1;
    }
    current_ = static_cast<int>(kept - instruments_.begin());
  }
  InstrumentTrend& trend = instruments_[current_];
  trend.source.name = source.name;  // renamed meanwhile
  trend.series.Add(at, readings);
  AdvanceTo(at);
}

void TrendHistory::Break(TrendMs at) {
  now_ = std::max(now_, at);
  if (current_ >= 0) instruments_[current_].series.Break(at);
  AdvanceTo(at);
}

void TrendHistory::AdvanceTo(TrendMs at) {
  now_ = std::max(now_, at);
  for (InstrumentTrend& trend : instruments_) trend.series.AdvanceTo(now_);
  DropEmpty();
}

const InstrumentTrend* TrendHistory::Current() const { return current_ >= 0 ? &instruments_[current_] : nullptr; }

TrendMs TrendHistory::Oldest() const {
  TrendMs oldest = now_;
  for (const InstrumentTrend& trend : instruments_) {
    if (!trend.series.Points().empty()) oldest = std::min(oldest, trend.series.Points().front().time);
  }
  return oldest;
}

int TrendHistory::FreeSlot() const {
  int slot = 0;
  while (std::ranges::any_of(instruments_, [&](const InstrumentTrend& i) { return i.slot == slot; })) ++slot;
  return slot;
}

// The current instrument stays, empty or not: its status is still shown.
void TrendHistory::DropEmpty() {
  const InstrumentTrend* current = Current();
  const std::u16string serial = current ? current->source.serial : std::u16string();
  std::erase_if(instruments_, [&](const InstrumentTrend& i) {
    return i.source.serial != serial && i.series.Points().empty() && i.series.Marks().empty();
  });
  if (current) {
    current_ = static_cast<int>(std::ranges::find_if(instruments_, [&](const InstrumentTrend& i) {
                                  return i.source.serial == serial;
                                }) - instruments_.begin());
  }
}

#include "cli/batch_watch.h"

#include <utility>

#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/instrument_link.h"
#include "records/batch_context.h"
#include "records/batch_settings.h"

BatchWatch::BatchWatch(InstrumentLink& link, const std::string& serial, const std::string& name,
                       const std::string& program, Ended ended)
    : link_(link), detector_(MakeBatchContext(serial, name, program)), ended_(std::move(ended)) {}

std::optional<InstrumentSettings> BatchWatch::Polled(const ReadingSet& readings) {
  BatchEvents events = detector_.Observe(readings, WallClock::now());
  if (events.ended) ended_(std::move(*events.ended));
  if (!events.began) return std::nullopt;
  InstrumentSettings settings;
  bool read;
  {
    SingleExchange exchange(link_);
    read = ReadSettings(link_, settings);
  }
  if (!read) return std::nullopt;  // the record says nothing rather than something stale
  detector_.SetSettings(BatchSettingsOf(settings));
  return settings;
}

void BatchWatch::Lost() {
  if (auto record = detector_.Lost(WallClock::now())) ended_(std::move(*record));
}

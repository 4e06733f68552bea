#include "cli/batch_watch.h"

#include <pwd.h>
#include <unistd.h>

#include <utility>

#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/instrument_link.h"
#include "records/batch_settings.h"

namespace {

BatchContext Context(const std::string& serial, const std::string& name, const std::string& program) {
  BatchContext context;
  context.serial = serial;
  context.name = name;
  if (const passwd* user = ::getpwuid(::geteuid())) context.user = user->pw_name;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) context.host = host;
  context.program = program;
  return context;
}

}  // namespace

BatchWatch::BatchWatch(InstrumentLink& link, const std::string& serial, const std::string& name,
                       const std::string& program, Ended ended)
    : link_(link), detector_(Context(serial, name, program)), ended_(std::move(ended)) {}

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

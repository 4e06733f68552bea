#include "tests/screens/batch_feed.h"

#include <cstdio>
#include <string>

#include "records/batch_store.h"

namespace {

struct Instrument {
  const char* serial;
  const char* name;
};
constexpr Instrument kInstruments[] = {{"10000001", "Tank 1"}, {"10000002", "Filler B"}, {"20000417", "Mixer 7"}};

}  // namespace

void StoreBatchHistory() {
  std::string why;
  auto store = BatchStore::Open("Batches.db", why);
  if (!store) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return;
  }
  const BatchEnding endings[] = {BatchEnding::Completed, BatchEnding::Completed, BatchEnding::Stopped,
                                 BatchEnding::Completed, BatchEnding::Reset,     BatchEnding::Completed,
                                 BatchEnding::InstrumentLost, BatchEnding::Completed, BatchEnding::Unseen,
                                 BatchEnding::Completed, BatchEnding::Completed, BatchEnding::Completed};
  const WallClock::time_point now = WallClock::now();
  int i = 0;
  for (BatchEnding ending : endings) {
    const Instrument& instrument = kInstruments[i % 3];
    BatchRecord r;
    r.serial = instrument.serial;
    r.name = instrument.name;
    r.end = now - std::chrono::hours(14 * (std::size(endings) - i)) - std::chrono::minutes(7 * i);
    r.start = r.end - std::chrono::minutes(4 + i % 5);
    r.startSeen = i != 1;
    r.endSeen = ending != BatchEnding::Unseen;
    r.target = i % 3 == 2 ? "1500.0" : "250.0";
    const bool whole = ending == BatchEnding::Completed;
    r.count = whole ? r.target : std::to_string(37 + 11 * i) + ".4";
    r.totalAtStart = r.startSeen ? std::to_string(120000 + 300 * i) + ".0" : "";
    r.totalAtEnd = std::to_string(120250 + 300 * i) + ".0";
    r.ending = ending;
    r.settings = {"1.00000", "1", "5.0", i % 2 ? "Auto 0.4" : "Off 0.0",
                  "9f2c4e1a7b3d5c8e0f6a2b4d8c1e3f5a7b9d0c2e4f6a8b1d3c5e7f9a0b2c4d6e"};
    r.user = "operator";
    r.host = "plant-pc";
    r.program = i % 4 == 0 ? "kessor-usb" : "kessor-cli serve";
    if (const std::string problem = store->Add(r); !problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    ++i;
  }
}

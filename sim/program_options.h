#pragma once
// Command line of the kessor-sim program.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/greeting_listener.h"
#include "sim/instrument_config.h"

namespace sim {

struct RelayProgramOptions {
  int count = 0;  // relay units, each with an instrument of its own
  std::uint16_t net_port = kDefaultNetPort;
  std::string interface = kDefaultRelayInterface;  // joins the greeting group there
  bool no_keep_alive = false;
  std::optional<std::size_t> hang_up_after;
  bool garbage = false;
};

struct ProgramOptions {
  // Instruments on pseudo-terminals. Without --count: as many as serial
  // numbers were given beyond the relay units' ones, at least 1.
  int count = 1;
  std::vector<std::string> serials;  // given ones first; the rest are numbered on
  int running = 0;  // the first N of them start with a batch running
  bool paced = false;
  std::string log_file;
  bool register_ports = true;
  std::filesystem::path ports_dir;  // empty: the default folder
  InstrumentConfig instrument;      // the same for every instrument but its serial number
  RelayProgramOptions relay;
  bool help = false;
};

extern const char kHelpText[];

// Empty with `error` filled when the command line is not valid.
std::optional<ProgramOptions> ParseProgramOptions(int argc, char** argv, std::string& error);

// The serial numbers of every instrument, pseudo-terminal ones first, then
// those behind relay units: the given ones, then numbers counting on from
// the last numeric one (or from 10000001).
std::vector<std::string> SerialNumbers(const ProgramOptions& options);

}  // namespace sim

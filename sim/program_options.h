#pragma once
// Command line of the kessor-sim program.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/instrument_config.h"

namespace sim {

struct ProgramOptions {
  int count = 0;  // 0: as many as serial numbers were given, at least 1
  std::vector<std::string> serials;  // given ones first; the rest are numbered on
  bool paced = false;
  std::string log_file;
  bool register_ports = true;
  std::filesystem::path ports_dir;  // empty: the default folder
  InstrumentConfig instrument;      // the same for every instrument but its serial number
  bool help = false;
};

extern const char kHelpText[];

// Empty with `error` filled when the command line is not valid.
std::optional<ProgramOptions> ParseProgramOptions(int argc, char** argv, std::string& error);

// The serial numbers of `count` instruments: the given ones, then numbers
// counting on from the last numeric one (or from 10000001).
std::vector<std::string> SerialNumbers(const ProgramOptions& options);

}  // namespace sim

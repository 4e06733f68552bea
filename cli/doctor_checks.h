#pragma once
// What keeps a Linux user from the instruments, one check at a time. Each
// check returns its findings: a problem and its remedy, one per line; none
// when all is well.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/local_networks.h"
#include "store/relay_access.h"
#include "store/wifi_settings.h"

// Every USB serial port the scan asks, really opened for reading and
// writing (the permission bits alone do not tell: root passes them all).
std::vector<std::string> SerialPortProblems();

// A running ModemManager, which probes every new serial port it sees and so
// holds the instrument's port or sends it modem commands.
std::vector<std::string> ModemManagerProblems(const std::filesystem::path& processes = "/proc");

// With network access on: the TCP port the network worker listens on for
// relay units, bound (at the bind address of the relay access) and let go
// again.
std::vector<std::string> RelayPortProblems(const NetworkSettings& settings, const RelayAccess& access = {});

// Who the relay listener takes, in one line: the address it listens on,
// the host's own subnets (or that they are off), the address greeted and
// the ranges allowed besides. `networks` are the host's.
std::string RelayAccessInForce(const NetworkSettings& settings, const RelayAccess& access,
                               const std::vector<LocalNetwork>& networks);
// The lines of RelayAccess.txt that were not taken.
std::vector<std::string> RelayAccessProblems(const RelayAccess& access);

// The protection key: the user's own private file, or none yet (it is made
// on first use).
std::vector<std::string> ProtectionKeyProblems(const std::filesystem::path& key);

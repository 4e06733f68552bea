// doctor: what keeps this user from the instruments, one line per check:
// "ok", or each problem with its remedy. Anything found counts as a refusal
// (exit 1), so a script can tell a healthy setup from one that needs work.

#include <cstdio>

#include "cli/commands.h"
#include "cli/doctor_checks.h"
#include "cli/instrument_session.h"
#include "platform/protection.h"
#include "protocol/printable_text.h"

namespace {

// Prints the check's lines; true when it found something.
bool Show(const char* subject, const std::vector<std::string>& problems, const std::string& okNote = {}) {
  if (problems.empty()) std::printf("%s: ok%s\n", subject, okNote.empty() ? "" : (" (" + okNote + ")").c_str());
  // Problems name device paths and files, which anyone may have named.
  for (const std::string& problem : problems) std::printf("%s: %s\n", subject, PrintableText(problem).c_str());
  return !problems.empty();
}

std::vector<std::string> InstrumentProblems(const std::vector<FoundInstrument>& found,
                                            const std::vector<HeldPort>& held) {
  if (!found.empty()) return {};
  if (!held.empty()) return {"none found on the ports free to open — see serial ports above"};
  return {"none found — check the cable and the instrument's power, and that its port is listed "
          "(ls /dev/ttyACM* /dev/ttyUSB*)"};
}

}  // namespace

int RunDoctor(const CommandLine& line) {
  bool found = false;
  found |= Show("serial ports", SerialPortProblems());
  found |= Show("ModemManager", ModemManagerProblems());
  // Before the session starts a network worker, which takes the port itself.
  const NetworkSettings network = LoadNetworkSettings();
  const RelayAccess access = ReadRelayAccess();
  found |= Show("relay port", RelayPortProblems(network, access), network.NetworkEnabled == 1 ? "" : "network access is off");
  // What is in force is shown also when the file has problems.
  const std::string inForce = RelayAccessInForce(network, access, LocalNetworks());
  const std::vector<std::string> accessProblems = RelayAccessProblems(access);
  if (!accessProblems.empty()) std::printf("relay access: in force: %s\n", inForce.c_str());
  found |= Show("relay access", accessProblems, inForce);
  found |= Show("protection key", ProtectionKeyProblems(ProtectionKeyPath()));
  std::vector<FoundInstrument> instruments;
  std::vector<HeldPort> held;
  {
    InstrumentSession session(line.relayWaitMs);
    instruments = session.Scan();
    held = session.HeldPorts();
  }
  found |= Show("instruments", InstrumentProblems(instruments, held), std::to_string(instruments.size()) + " found");
  return found ? kExitRefused : kExitSuccess;
}

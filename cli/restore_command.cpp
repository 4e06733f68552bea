// restore: a backup file written back to an instrument. The difference is
// shown first; only what differs is written, page by page in the pages'
// order with each page's closing frame, after a confirmation unless --yes.
// The first refusal stops the restore.

#include <QString>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/backup_file.h"
#include "cli/commands.h"
#include "cli/instrument_session.h"
#include "cli/lock_reason.h"
#include "cli/restore_plan.h"
#include "cli/settings_lines.h"
#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/settings_writer.h"
#include "protocol/frames.h"
#include "protocol/lock_state.h"
#include "protocol/write_order.h"

namespace {

constexpr int kNameWidth = 22;

std::optional<Failure> CheckUnlocked(InstrumentLink& link) {
  int state;
  {
    SingleExchange exchange(link);
    state = ReadLockState(link);
  }
  if (!SettingsEditingAllowed(state)) return LockFailure(state, "; nothing was written");
  return std::nullopt;
}

std::string Count(std::size_t n) { return std::to_string(n) + (n == 1 ? " parameter" : " parameters"); }

void PrintPlan(const std::string& serial, const RestorePlan& plan) {
  for (char code : plan.leftOut) {
    const SettingsParameter* p = FindSettingsParameter(static_cast<uint8_t>(code));
    std::printf("  %c  %-*s left out: %s\n", code, kNameWidth, p ? p->name : "(unknown)",
                p ? ("not on " + serial).c_str() : "no page writes it");
  }
  if (plan.changes.empty()) return;
  std::printf("Changes to %s (now -> to be written):\n", serial.c_str());
  for (const RestoreChange& c : plan.changes) {
    std::printf("  %c  %-*s %s -> %s\n", c.parameter->code, kNameWidth, c.parameter->name, c.now.c_str(),
                c.wanted.c_str());
  }
}

// One line from standard input; only "y" or "yes" (any letter case) is a yes.
bool Confirmed(std::size_t count, const std::string& serial) {
  std::printf("Write %s to %s? [y/N] ", Count(count).c_str(), serial.c_str());
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  QString word = QString::fromStdString(answer).trimmed().toLower();
  return word == "y" || word == "yes";
}

// "K (batch quantity)", or the closing frame of a page's group.
std::string FrameName(uint8_t code, int page) {
  if (code == param::kStreamEnd) {
    return std::string("the closing frame of the ") + kPageWriteOrder[page].page + " page's writes";
  }
  const SettingsParameter* p = FindSettingsParameter(code);
  return std::string(1, static_cast<char>(code)) + " (" + (p ? p->name : "unknown") + ")";
}

// Page by page, only the changed parameters, each page's group closed. The
// first frame that does not go through ends the restore: the instrument
// refused it, stopped answering, or went away.
std::optional<Failure> Write(InstrumentLink& link, const RestorePlan& plan) {
  SettingsWriter writer(link);
  const std::vector<RestoreChange>& changes = plan.changes;
  std::size_t next = 0;
  std::size_t accepted = 0;
  int page = 0;
  for (; page < static_cast<int>(std::size(kPageWriteOrder)); ++page) {
    std::vector<uint8_t> codes;
    for (; next < changes.size() && changes[next].page == page; ++next) codes.push_back(changes[next].parameter->code);
    if (codes.empty()) continue;
    for (const PlannedWrite& write : PlanWrites(codes, plan.wanted)) {
      writer.Send(write);
      if (writer.Refused()) break;
      ++accepted;
    }
    writer.Close();
    if (writer.Refused()) break;
  }
  if (!writer.Refused()) return std::nullopt;

  const std::string what = FrameName(writer.RefusedCode(), page);
  const std::string tally = " (" + std::to_string(accepted) + " of " + Count(changes.size()) + " accepted)";
  switch (writer.End()) {
    case WriteEnd::kRefused:
      return Failure{kExitRefused, "the instrument refused " + what + ": it and the rest were not written" + tally};
    case WriteEnd::kDisconnected:
      return Failure{kExitNoInstrument,
                     what + " and the rest were not written: the instrument was disconnected" + tally};
    case WriteEnd::kNotBuilt:
      return Failure{kExitRefused, what + " could not be put into a frame: it and the rest were not written" + tally};
    case WriteEnd::kDone:
    case WriteEnd::kNotAnswering:
      break;
  }
  return Failure{kExitNoInstrument, what + " and the rest were not written: the instrument is not answering" + tally +
                                        "; check its cable and try again"};
}

}  // namespace

int RunRestore(const CommandLine& line) {
  const std::string& path = line.arguments[0];
  BackupContents backup;
  if (auto failure = ReadBackup(path, backup)) return Report(*failure);
  InstrumentSession session(line.relayWaitMs);
  FoundInstrument instrument;
  std::string name = line.arguments.size() > 1 ? line.arguments[1] : std::string();
  if (auto failure = session.Connect(name, &instrument)) return Report(*failure);
  InstrumentSettings current;
  if (auto failure = ReadInstrumentSettings(session, current)) return Report(*failure);
  const std::string& serial = instrument.serial;
  if (!line.force && !backup.stamp.serial.empty() && backup.stamp.serial != serial) {
    return Report({kExitRefused, path + " is a backup of " + backup.stamp.serial + ", not of " + serial +
                                     ": nothing was written; --force writes it anyway"});
  }

  RestorePlan plan;
  if (auto failure = PlanRestore(path, backup.values, current, plan)) return Report(*failure);
  PrintPlan(serial, plan);
  if (plan.changes.empty()) {
    std::printf("%s already holds these settings: nothing to write\n", serial.c_str());
    return kExitSuccess;
  }
  InstrumentLink& link = session.Link();
  // Asked before the question, so that a locked instrument is not offered
  // a write, and again after it, since time has passed.
  if (auto failure = CheckUnlocked(link)) return Report(*failure);
  if (!line.yes) {
    if (!Confirmed(plan.changes.size(), serial)) return Report({kExitRefused, "nothing was written to " + serial});
    if (auto failure = CheckUnlocked(link)) return Report(*failure);
  }
  if (auto failure = Write(link, plan)) return Report(*failure);
  std::printf("Wrote %s to %s\n", Count(plan.changes.size()).c_str(), serial.c_str());
  return kExitSuccess;
}

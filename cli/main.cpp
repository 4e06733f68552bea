// kessor-cli: Kessor instruments on USB serial ports from a terminal or a
// script, through the same link, protocol and name table as the window.

#include <QCoreApplication>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/interrupt_signal.h"
#include "protocol/printable_text.h"

// A message may quote what came from outside (a name typed, a file's
// text): it stays one printable line.
int Report(const Failure& failure) {
  std::fprintf(stderr, "kessor-cli: %s\n", PrintableText(failure.message).c_str());
  return failure.status;
}

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName("kessor-cli");

  ParseResult parsed = ParseCommandLine(QCoreApplication::arguments());
  if (parsed.failure) return Report(*parsed.failure);
  if (!parsed.line) {
    std::fputs(parsed.help.c_str(), stdout);
    return kExitSuccess;
  }
  const CommandLine& line = *parsed.line;
  if (line.command == "list") return RunList(line);
  if (line.command == "names") return RunNames(line);
  if (line.command == "watch") {
    // Before the scan starts its threads, so that they too leave Ctrl+C to
    // the descriptor watch waits on; the other commands end at Ctrl+C.
    InterruptSignal interrupt;
    return RunWatch(line, interrupt);
  }
  if (line.command == "serve") {
    InterruptSignal interrupt;  // SIGTERM too: the service's clean end
    return RunServe(line, interrupt);
  }
  if (line.command == "backup") return RunBackup(line);
  if (line.command == "diff") return RunDiff(line);
  if (line.command == "restore") return RunRestore(line);
  if (line.command == "batch") return RunBatch(line);
  if (line.command == "batches") return RunBatches(line);
  if (line.command == "doctor") return RunDoctor(line);
  return RunTarget(line);
}

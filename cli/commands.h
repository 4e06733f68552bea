#pragma once
// The subcommands. Each returns the exit status; data goes to standard
// output (or the named file), a failure to standard error as one line.

#include "cli/command_line.h"

class InterruptSignal;

int RunList(const CommandLine& line);
int RunNames(const CommandLine& line);
int RunWatch(const CommandLine& line, InterruptSignal& interrupt);
int RunServe(const CommandLine& line, InterruptSignal& interrupt);
int RunBackup(const CommandLine& line);
int RunDiff(const CommandLine& line);
int RunRestore(const CommandLine& line);
int RunBatch(const CommandLine& line);
int RunTarget(const CommandLine& line);
int RunBatches(const CommandLine& line);
int RunDoctor(const CommandLine& line);

// Writes "kessor-cli: " and the message to standard error; the status.
int Report(const Failure& failure);

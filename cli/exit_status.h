#pragma once
// What kessor-cli's exit status tells a script.

#include <string>

inline constexpr int kExitSuccess = 0;
// The two sides differ, or the instrument refused the command.
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;
// No instrument found, or the exchange with it failed.
inline constexpr int kExitNoInstrument = 3;

// A failure that ends the command: its exit status and the one line for
// standard error, which says what to do.
struct Failure {
  int status;
  std::string message;
};

#pragma once
// What kessor-usb does before its window system is up: the options that
// print and end (--version, --help), and a plain refusal when there is no
// display to show the window on, instead of Qt's abort.

#include <optional>
#include <string>

// Prints the version or the help when the command line asks for either;
// then the exit status, else empty. Needs no display.
std::optional<int> AnswerInfoOption(int argc, char** argv);

// Why no window can be shown when neither a display nor a Qt platform is
// named in the environment or by -platform; empty when one is.
std::optional<std::string> MissingDisplay(int argc, char** argv);

// Prints "kessor-usb: no display: <why>" as one line on standard error.
void ReportNoDisplay(const std::string& why);

// Held while QApplication is constructed: a platform plugin that cannot
// start ends the process with ReportNoDisplay and exit status 1 rather
// than an abort. Qt's messages from that time are held back and passed on
// once the platform is up.
class PlatformStartGuard {
 public:
  PlatformStartGuard();
  ~PlatformStartGuard();
  PlatformStartGuard(const PlatformStartGuard&) = delete;
  PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

// ServeLog: one printable line per call on standard error.

#include "cli/serve_log.h"

#include <cstdio>

#include "protocol/printable_text.h"

void ServeLog::Event(const std::string& text) { Write(text); }

void ServeLog::Detail(const std::string& text) {
  if (verbose_) Write(text);
}

void ServeLog::Write(const std::string& text) {
  const std::string line = "kessor-cli serve: " + PrintableText(text) + "\n";
  std::lock_guard lock(mutex_);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

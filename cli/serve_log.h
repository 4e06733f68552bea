#pragma once
// What the service tells its operator: one line per event worth an eye
// (instrument found or lost, broker lost or back, readings dropped,
// commands), and with --verbose the details as well. Lines go to standard
// error, which systemd puts in the journal; every text is made printable,
// since serial numbers, names and broker messages come from outside.

#include <mutex>
#include <string>

class ServeLog {
 public:
  explicit ServeLog(bool verbose) : verbose_(verbose) {}

  // Always written.
  void Event(const std::string& text);
  // Written with --verbose only.
  void Detail(const std::string& text);
  bool Verbose() const { return verbose_; }

 private:
  void Write(const std::string& text);
  const bool verbose_;
  std::mutex mutex_;  // one whole line at a time, from any thread
};

#pragma once
// A simulated instrument on a pseudo-terminal of its own, served by its own
// thread, registered where the tool's port list looks for simulated ports.
//
// The simulator keeps a descriptor of the slave side open for its whole life,
// so the tool can open and close the port as often as it likes without the
// master ever seeing a hang-up.

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/frame_log.h"
#include "sim/instrument.h"
#include "sim/registration.h"
#include "sim/serve_loop.h"

namespace sim {

struct PtyOptions {
  bool paced = false;  // true to the wire at 115200 baud in both directions
  bool register_port = true;
  std::filesystem::path ports_dir;  // empty: DefaultPortsDir()
  int index = 0;                    // names the instrument "#<index>"; 0: next free in this process
  std::shared_ptr<FrameLog> log;    // shared log; a private in-memory one when empty
};

class PtyInstrument {
 public:
  // Opens the pseudo-terminal, registers it and starts serving. Throws
  // std::system_error or std::invalid_argument.
  explicit PtyInstrument(InstrumentConfig config = {}, PtyOptions options = {});
  ~PtyInstrument();
  PtyInstrument(const PtyInstrument&) = delete;
  PtyInstrument& operator=(const PtyInstrument&) = delete;

  const std::string& DevicePath() const { return device_path_; }  // /dev/pts/N
  std::filesystem::path LinkPath() const;                         // empty when not registered
  int Index() const { return index_; }

  Instrument& Engine() { return *instrument_; }
  FrameLog& Log() { return *log_; }
  bool WaitForLog(std::string_view text, std::chrono::milliseconds timeout, std::size_t from = 0) const {
    return log_->WaitFor(text, timeout, from);
  }
  void SetFaults(const Faults& faults) { instrument_->SetFaults(faults); }
  SettingsStore Settings() const { return instrument_->Settings(); }
  std::map<std::uint8_t, std::string> WifiTexts() const { return instrument_->WifiTexts(); }

  // False once stopped or hung up.
  bool Running() const;
  // Blocks until the instrument has stopped serving (e.g. after a hang-up fault).
  bool WaitStopped(std::chrono::milliseconds timeout) const;
  // Stops serving, closes the pseudo-terminal, removes the registration.
  void Stop();

 private:
  void Serve();
  void LetToolReadTheRest();
  void Close();  // closes descriptors and removes the link; idempotent

  int index_;
  std::shared_ptr<FrameLog> log_;
  std::unique_ptr<Instrument> instrument_;
  int master_fd_ = -1;
  int slave_fd_ = -1;
  std::string device_path_;
  std::unique_ptr<PortRegistration> registration_;
  std::unique_ptr<ServeLoop> loop_;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable stopped_cv_;
  bool running_ = false;
  bool closed_ = false;
};

}  // namespace sim

#pragma once
// A simulated Wavix relay unit with one simulated instrument behind it. It
// waits for the tool's greeting (handed over by a GreetingListener), connects
// back by TCP to the greeting's source at NetPort+1 and carries the tool's
// frames to the instrument and its replies back, answering the tool's
// keep-alive byte 0xBD itself. When the connection ends it waits for the
// next greeting and connects again. One thread per unit, blocked in poll().

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim/frame_log.h"
#include "sim/greeting_listener.h"
#include "sim/instrument.h"
#include "sim/serve_loop.h"

namespace sim {

// Junk bytes ahead of the first reply of a connection under the garbage fault.
inline constexpr std::size_t kRelayGarbageBytes = 16;

// Misbehaviour of the relay unit itself; each applies to every connection.
struct RelayFaults {
  bool no_keep_alive = false;                 // keep-alives are taken but not answered
  std::optional<std::size_t> hang_up_after{};  // the unit closes the connection once this many
                                               // bytes have gone to the tool and more are due
  bool garbage = false;                       // junk bytes come before the reply to the first frame
};

struct RelayOptions {
  std::uint16_t net_port = kDefaultNetPort;  // the greeting's port; the tool listens on the next one
  bool paced = false;                        // the instrument's serial line runs at 115200 baud
  int index = 0;                             // names the instrument "#<index>"; 0: next free in this process
  std::shared_ptr<FrameLog> log;             // shared log; a private in-memory one when empty
  RelayFaults faults;
};

class RelayUnit {
 public:
  // Throws std::system_error or std::invalid_argument.
  explicit RelayUnit(InstrumentConfig config = {}, RelayOptions options = {});
  ~RelayUnit();
  RelayUnit(const RelayUnit&) = delete;
  RelayUnit& operator=(const RelayUnit&) = delete;

  // The tool at `tool` greeted (any thread). Heard only while the unit has no
  // connection and is not making one.
  void Greeted(const in_addr& tool);

  int Index() const { return index_; }
  std::uint16_t NetPort() const { return net_port_; }
  Instrument& Engine() { return *instrument_; }
  FrameLog& Log() { return *log_; }
  void SetFaults(const Faults& faults) { instrument_->SetFaults(faults); }
  void SetRelayFaults(const RelayFaults& faults);  // from the next connection on

  // Connections made so far, and a wait for the count to reach `n`.
  std::size_t Connections() const;
  bool WaitConnections(std::size_t n, std::chrono::milliseconds timeout) const;
  // Stops serving and closes the connection; idempotent.
  void Stop();

 private:
  void Run();
  std::optional<in_addr> WaitForGreeting();
  int ConnectBack(const in_addr& tool);
  void Serve(int socket);
  void Wake();
  bool Stopping() const;

  const int index_;
  const std::uint16_t net_port_;
  const bool paced_;
  std::shared_ptr<FrameLog> log_;
  std::unique_ptr<Instrument> instrument_;
  int wake_fd_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable connected_cv_;
  RelayFaults faults_;
  std::optional<in_addr> greeting_;  // heard and not yet acted on
  bool busy_ = false;                // connecting or connected: greetings are not heard
  bool stopping_ = false;
  ServeLoop* loop_ = nullptr;        // the connection being served
  std::size_t connections_ = 0;
};

}  // namespace sim

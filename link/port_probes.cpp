// AskSerialNumber, ProbePort and ProbePorts.

#include "link/port_probes.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "link/exchanges.h"
#include "link/serial_connection.h"
#include "platform/message_pump.h"
#include "protocol/codes.h"
#include "store/name_table.h"

namespace {

constexpr int kPortTries = 3;  // questions per port
constexpr int kAttempts = 4;   // attempts per question
constexpr auto kAttemptPause = std::chrono::milliseconds(50);
constexpr int kSerialReplyLength = 9;
// Longest stretch the calling thread blocks for window messages before it
// looks at the probes again; the last probe to end wakes it at once.
constexpr int kPumpSliceMs = 100;

constexpr uint8_t kSerialQuery[] = {kReadSerial, kCr, 0};

// One attempt over a channel of its own; false when it failed.
bool AskOnce(int port, uint8_t (&reply)[kReplySize], std::u16string& serial, OpenError& failure) {
  std::unique_ptr<SerialPort> channel = OpenInstrumentPort(port, &failure);
  if (!channel) return false;
  const uint8_t* answer = TransactOn(*channel, reply, kSerialQuery, kSerialReplyLength);
  channel->Purge();
  channel->ClearErrors();
  // Closed before the reply is judged, so the next attempt can open the port anew.
  channel.reset();
  if (!answer || reply[0] != kSerialNumber) return false;
  serial = SerialNumberText(reply, kSerialReplyLength);
  return true;
}

// Counts the probes still running; the last one to end wakes the thread
// that waits for them.
class ProbesRunning {
 public:
  explicit ProbesRunning(int count) : left_(count) {}
  void Ended() {
    std::lock_guard lock(mutex_);
    // With three probes the count goes 2, 1, 0, and only the third call gets past this line. It
    // wakes both kinds of wait, since the waiting thread may be in either.
    if (--left_ > 0) return;
    ended_.notify_all();
    WakeMessagePump();
  }
  bool AllEnded() {
    std::lock_guard lock(mutex_);
    return left_ == 0;
  }
  void WaitAllEnded(std::chrono::milliseconds atMost) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock, so an end just before the wait is not missed. A
    // time-out returns too, so the caller must look again.
    ended_.wait_for(lock, atMost, [this] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int left_;
};

}  // namespace

std::u16string SerialNumberText(const uint8_t (&reply)[kReplySize], int length) {
  std::u16string text;
  int end = std::min(length, kReplySize);
  // Index 0 holds the reply code. With a length of 9, bytes 1 to 8 are read, at most eight
  // characters.
  for (int i = 1; i < end && reply[i] != 0 && text.size() < kNameTextMax; ++i) {
    text.push_back(static_cast<char16_t>(reply[i]));
  }
  return text;
}

std::u16string AskSerialNumber(int port, uint8_t (&reply)[kReplySize], const std::atomic<bool>& stop,
                               bool& opened, OpenError& openFailure) {
  std::u16string serial;
  for (int attempt = 0; attempt < kAttempts && !stop; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kAttemptPause);
    // Stop may have been set during the pause; this second look keeps the port from being opened
    // once more.
    if (stop) break;
    OpenError failure = OpenError::None;
    bool answered = AskOnce(port, reply, serial, failure);
    if (failure == OpenError::None) {
      // Only ever raised, so a later attempt that cannot open the port does not undo it.
      opened = true;
    } else {
      openFailure = failure;
    }
    if (answered) return serial;
  }
  return {};
}

PortProbe ProbePort(int port, const std::atomic<bool>& stop) {
  PortProbe probe;
  probe.port = port;
  uint8_t reply[kReplySize] = {};
  // A port that stays silent is tried 3 x 4 = 12 times, with no pause between one question and the
  // next.
  for (int t = 0; t < kPortTries && !stop && probe.serial.empty(); ++t) {
    probe.serial = AskSerialNumber(port, reply, stop, probe.opened, probe.openFailure);
  }
  // One successful open outweighs failures recorded by other attempts.
  if (probe.opened) probe.openFailure = OpenError::None;
  return probe;
}

std::vector<PortProbe> ProbePorts(const std::vector<int>& ports, ProbeOrder order, const std::atomic<bool>& stop) {
  // Sized before any thread starts and never resized, so each probe writes its own element without
  // a lock.
  std::vector<PortProbe> probes(ports.size());
  if (order == ProbeOrder::OneAfterAnother) {
    // After a stop the loop still runs through, so every result carries its port number.
    for (size_t i = 0; i < ports.size(); ++i) probes[i] = ProbePort(ports[i], stop);
    return probes;
  }
  ProbesRunning running(static_cast<int>(ports.size()));
  std::vector<std::thread> threads;
  std::vector<size_t> unthreaded;  // ports no thread could be had for
  for (size_t i = 0; i < ports.size(); ++i) {
    try {
      // The index is captured by value because the loop goes on changing it; the rest is captured
      // by reference and outlives the threads, which are joined below.
      threads.emplace_back([&, i] {
        PrepareThreadForSerialPorts();
        probes[i] = ProbePort(ports[i], stop);
        running.Ended();
      });
    } catch (const std::system_error&) {
      unthreaded.push_back(i);
    }
  }
  for (size_t i : unthreaded) {
    probes[i] = ProbePort(ports[i], stop);
    // These ports are in the count too; without this call the wait below would never end.
    running.Ended();
  }
  while (!running.AllEnded()) {
    if (CanPumpMessages()) {
      PumpMessages(kPumpSliceMs);
    } else {
      running.WaitAllEnded(std::chrono::milliseconds(kPumpSliceMs));
    }
  }
  // A count of zero only means the results are written; the threads may still be returning, and
  // destroying a joinable thread would terminate the program.
  for (std::thread& thread : threads) thread.join();
  return probes;
}

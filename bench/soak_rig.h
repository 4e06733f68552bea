#pragma once
// The simulated plant of the soak: one instrument on a simulated USB port
// ("#1", the one the Run page polls at first) and one instrument behind a
// simulated relay unit on loopback ("#2", polled once the program has moved
// to it, e.g. while the USB one was unplugged), both logging to one frame
// log, and the faults the soak throws at them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "sim/frame_log.h"
#include "sim/greeting_listener.h"
#include "sim/pty_instrument.h"
#include "sim/relay_unit.h"

enum class FaultKind { kNoReply, kGarbage, kRefusal, kStall, kHangUp, kUnplug, kRelayDrop };
inline constexpr int kFaultKinds = 7;
inline constexpr char kRelayInstrument[] = "#2";

inline const char* FaultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kNoReply: return "no reply";
    case FaultKind::kGarbage: return "garbage";
    case FaultKind::kRefusal: return "refusal";
    case FaultKind::kStall: return "stall";
    case FaultKind::kHangUp: return "hang-up";
    case FaultKind::kUnplug: return "unplug";
    case FaultKind::kRelayDrop: return "relay drop";
  }
  return "?";
}

class SoakRig {
 public:
  using Ms = std::chrono::milliseconds;

  SoakRig(std::filesystem::path portsDir, std::uint16_t netPort)
      : portsDir_(std::move(portsDir)), netPort_(netPort), log_(std::make_shared<sim::FrameLog>()) {
    PlugUsb();
  }
  ~SoakRig() {
    listener_.reset();  // no greeting reaches a unit being destroyed
    relay_.reset();
  }

  sim::FrameLog& Log() { return *log_; }

  // The relay unit and its greeting listener; started once the Run page polls
  // the USB instrument, so the program's choice at start-up is that one.
  void StartRelay() {
    NewRelay();
    listener_ = std::make_unique<sim::GreetingListener>(netPort_, "127.0.0.1", [this](const in_addr& tool) {
      std::lock_guard lock(relayMutex_);
      if (relay_) relay_->Greeted(tool);
    });
  }
  bool WaitRelayConnected(Ms timeout) {
    sim::RelayUnit* unit;
    {
      std::lock_guard lock(relayMutex_);
      unit = relay_.get();
    }
    return unit && unit->WaitConnections(1, timeout);
  }

  // Throws the fault and takes it away again; returns when the plant is
  // healthy once more. Faults of the conversation go to the instrument
  // polled (the one behind the relay unit when `relayPolled`); a hang-up and
  // an unplug always go to the USB one. `say` gets the details.
  template <typename Say>
  void Inject(FaultKind kind, bool relayPolled, std::mt19937& random, Say say) {
    sim::Instrument& polled = relayPolled ? relay_->Engine() : usb_->Engine();
    std::uniform_int_distribution<int> holdMs(500, 3000);
    const Ms hold(holdMs(random));
    sim::Faults faults;
    switch (kind) {
      case FaultKind::kNoReply:
        faults.no_reply = true;
        say("polls unanswered for " + std::to_string(hold.count()) + " ms");
        Hold(polled, faults, hold);
        break;
      case FaultKind::kGarbage:
        if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
          faults.garbage = sim::Garbage::kReadings;
          faults.garbage_index = std::uniform_int_distribution<std::size_t>(0, 4)(random);
          say("reading record " + std::to_string(faults.garbage_index) + " garbled for " +
              std::to_string(hold.count()) + " ms");
        } else {
          faults.flood_bytes = std::uniform_int_distribution<std::size_t>(1, 300)(random);
          say(std::to_string(faults.flood_bytes) + " junk bytes ahead of a reply");
        }
        Hold(polled, faults, hold);
        break;
      case FaultKind::kRefusal:
        // The poll is turned away: the reply leads with a byte that is not
        // the reading stream's (the only refusal a poll can meet; writes are
        // not made on the Run page unless the operator asks).
        faults.wrong_first_byte = true;
        faults.wrong_first_byte_command = sim::wire::kReadReadings;
        say("polls turned away for " + std::to_string(hold.count()) + " ms");
        Hold(polled, faults, hold);
        break;
      case FaultKind::kStall:
        faults.stall_after = std::uniform_int_distribution<std::size_t>(0, 20)(random);
        say("streams fall silent after " + std::to_string(*faults.stall_after) + " bytes for " +
            std::to_string(hold.count()) + " ms");
        Hold(polled, faults, hold);
        break;
      case FaultKind::kHangUp: {
        faults.hangup_after = std::uniform_int_distribution<std::size_t>(0, 20)(random);
        say((relayPolled ? std::string("port closed while not polled")
                         : "port closed after " + std::to_string(*faults.hangup_after) + " bytes of a stream") +
            ", back after " + std::to_string(hold.count()) + " ms");
        usb_->SetFaults(faults);
        // Only a port the program has open can hang up part-way; one it
        // does not poll just goes.
        if (!relayPolled) usb_->WaitStopped(kHangUpWait);
        UnplugFor(hold);
        break;
      }
      case FaultKind::kUnplug:
        say("unplugged for " + std::to_string(hold.count()) + " ms");
        UnplugFor(hold);
        break;
      case FaultKind::kRelayDrop: {
        say("relay unit connection dropped; the unit waits for the next greeting");
        std::lock_guard lock(relayMutex_);
        relay_->Stop();
        relay_.reset();
        NewRelayLocked();
        break;
      }
    }
  }

 private:
  static constexpr Ms kHangUpWait{10000};

  static void Hold(sim::Instrument& instrument, const sim::Faults& faults, Ms hold) {
    instrument.SetFaults(faults);
    std::this_thread::sleep_for(hold);
    instrument.SetFaults({});
  }
  void UnplugFor(Ms hold) {
    usb_.reset();  // stops it and removes its registration: the program sees a removal
    std::this_thread::sleep_for(hold);
    PlugUsb();
  }
  void PlugUsb() {
    sim::InstrumentConfig config;
    config.serial_number = kUsbSerial;
    usb_ = std::make_unique<sim::PtyInstrument>(
        config, sim::PtyOptions{.paced = true, .ports_dir = portsDir_, .index = 1, .log = log_});
  }
  void NewRelay() {
    std::lock_guard lock(relayMutex_);
    NewRelayLocked();
  }
  void NewRelayLocked() {
    sim::InstrumentConfig config;
    config.serial_number = kRelaySerial;
    relay_ = std::make_unique<sim::RelayUnit>(
        config, sim::RelayOptions{.net_port = netPort_, .paced = true, .index = 2, .log = log_, .faults = {}});
  }

  static constexpr char kUsbSerial[] = "10000001";
  static constexpr char kRelaySerial[] = "20000002";

  const std::filesystem::path portsDir_;
  const std::uint16_t netPort_;
  std::shared_ptr<sim::FrameLog> log_;
  std::unique_ptr<sim::PtyInstrument> usb_;
  std::mutex relayMutex_;
  std::unique_ptr<sim::RelayUnit> relay_;
  std::unique_ptr<sim::GreetingListener> listener_;
};

#pragma once
// Relay units on loopback for tests of the whole program: network access
// switched on in the working folder's settings file, greetings heard at
// 127.0.0.1, one simulated unit per serial number waiting for the program's
// greeting.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/greeting_listener.h"
#include "sim/net_port.h"
#include "sim/relay_unit.h"

class SimulatedRelays {
 public:
  SimulatedRelays() = default;
  ~SimulatedRelays() {
    listener_.reset();  // no greeting reaches a unit being destroyed
    std::lock_guard lock(mutex_);
    units_.clear();
  }
  SimulatedRelays(const SimulatedRelays&) = delete;
  SimulatedRelays& operator=(const SimulatedRelays&) = delete;

  // Writes the settings file into `folder` and starts the units.
  void Start(const std::filesystem::path& folder, std::initializer_list<std::string> serials) {
    netPort_ = sim::FreeNetPort();
    std::ofstream(folder / "WifiSettings.txt", std::ios::binary)
        << "1110\r\nplant\r\n\r\n" << netPort_ << "\r\n127.0.0.1\r\n\r\n\r\n";
    {
      std::lock_guard lock(mutex_);
      for (const std::string& serial : serials) units_.push_back(NewUnit(serial));
    }
    listener_ = std::make_unique<sim::GreetingListener>(netPort_, "127.0.0.1", [this](const in_addr& tool) {
      std::lock_guard lock(mutex_);
      for (auto& unit : units_) unit->Greeted(tool);
    });
  }

  // One more unit, which calls back at the program's next greeting.
  sim::RelayUnit& Add(const std::string& serial) {
    std::lock_guard lock(mutex_);
    units_.push_back(NewUnit(serial));
    return *units_.back();
  }

  sim::RelayUnit& Unit(std::size_t i) {
    std::lock_guard lock(mutex_);
    return *units_.at(i);
  }

  // Unit i's connection ends; a new unit with the same instrument's serial
  // number waits for the program's next greeting and then calls back, as a
  // relay unit does after a restart.
  sim::RelayUnit& Replace(std::size_t i) {
    std::lock_guard lock(mutex_);
    std::string serial = units_.at(i)->Engine().SerialNumber();
    units_[i]->Stop();
    units_[i] = NewUnit(serial);
    return *units_[i];
  }

 private:
  std::unique_ptr<sim::RelayUnit> NewUnit(const std::string& serial) {
    sim::InstrumentConfig config;
    config.serial_number = serial;
    sim::RelayOptions options;
    options.net_port = netPort_;
    return std::make_unique<sim::RelayUnit>(config, options);
  }

  std::uint16_t netPort_ = 0;
  std::mutex mutex_;
  std::vector<std::unique_ptr<sim::RelayUnit>> units_;
  std::unique_ptr<sim::GreetingListener> listener_;
};

#pragma once
// Simulated relay units on loopback, one per serial number, each with its
// instrument behind it, calling back to the program that greets them; and
// the "WifiSettings.txt" that turns the program's network access on at
// their port, on the fixed-address network at 127.0.0.1.

#include <netinet/in.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sim/greeting_listener.h"
#include "sim/net_port.h"
#include "sim/relay_unit.h"

class SimulatedRelays {
 public:
  // Writes the settings file into `folder` and starts the units; false
  // when no free port was found.
  bool Start(const std::string& folder, std::initializer_list<std::string> serials) {
    const uint16_t netPort = sim::FreeNetPort();
    if (netPort == 0) return false;
    std::ofstream(folder + "/WifiSettings.txt", std::ios::binary)
        << "1110\r\nplant\r\n\r\n" << netPort << "\r\n127.0.0.1\r\n\r\n\r\n";
    for (const std::string& serial : serials) {
      sim::InstrumentConfig config;
      config.serial_number = serial;
      sim::RelayOptions options;
      options.net_port = netPort;
      units.push_back(std::make_unique<sim::RelayUnit>(config, options));
    }
    listener_ = std::make_unique<sim::GreetingListener>(netPort, "127.0.0.1", [this](const in_addr& tool) {
      for (auto& unit : units) unit->Greeted(tool);
    });
    return true;
  }

  // The listener first, so that no greeting reaches a unit being removed.
  void Stop() {
    listener_.reset();
    units.clear();
  }
  ~SimulatedRelays() { Stop(); }

  std::vector<std::unique_ptr<sim::RelayUnit>> units;

 private:
  std::unique_ptr<sim::GreetingListener> listener_;
};

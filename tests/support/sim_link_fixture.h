#pragma once
// A link with a simulated instrument on a real pseudo-terminal.

#include <algorithm>
#include <memory>
#include <string>

#include "link/serial_connection.h"
#include "platform/port_registry.h"
#include "sim/pty_instrument.h"
#include "tests/support/link_fixture.h"

class SimLinkTest : public LinkTest {
 protected:
  // Starts the instrument (not registered in any ports folder) and opens it
  // as the link's port.
  void Connect(sim::InstrumentConfig config = {}) {
    sim::PtyOptions options;
    options.register_port = false;
    instrument_ = std::make_unique<sim::PtyInstrument>(std::move(config), options);
    port_ = PortNumberFor(instrument_->DevicePath());
    ASSERT_EQ(OpenPort(link(), port_), port_);
  }

  sim::PtyInstrument& instrument() { return *instrument_; }
  int port() const { return port_; }

  // Lines of the frame log that contain `text`.
  size_t LogCount(const std::string& text) {
    auto lines = instrument_->Log().Lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  // The log shows `text`, waiting a little for the simulator's thread.
  bool Logged(const std::string& text) {
    return instrument_->WaitForLog(text, std::chrono::milliseconds(500));
  }

 private:
  std::unique_ptr<sim::PtyInstrument> instrument_;
  int port_ = 0;
};

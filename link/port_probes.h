#pragma once
// Asking serial ports for the serial number of the instrument behind them,
// each port over channels of its own, so that the ports of one scan can be
// asked side by side.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "link/instrument_link.h"
#include "platform/serial_port.h"

// What asking one port gave.
struct PortProbe {
  int port = 0;               // COM number
  std::u16string serial;      // empty when no instrument answered
  bool opened = false;        // at least one attempt could open the port
  OpenError openFailure = OpenError::None;  // why, when none could
};

// One question of up to four attempts, a 50 ms pause before each but the
// first, each attempt over a channel opened for it and closed after it;
// the reply lands in `reply`. Before each attempt `stop` is looked at: once
// it is set, no further attempt is made. `opened` is raised when an attempt
// could open the port, `openFailure` tells why the last one could not.
std::u16string AskSerialNumber(int port, uint8_t (&reply)[kReplySize], const std::atomic<bool>& stop,
                               bool& opened, OpenError& openFailure);

// A port as a scan asks it: up to three questions, until one gives a serial
// number or `stop` is set.
PortProbe ProbePort(int port, const std::atomic<bool>& stop);

enum class ProbeOrder {
  SideBySide,       // each port on a thread of its own, all at once
  OneAfterAnother,  // on the calling thread, in the list's order
};

// Probes every port and returns the results in the order of `ports`. Side
// by side, the calling thread lets its window messages run until the last
// probe has ended; every probe thread has ended when this returns. A port
// whose probe `stop` cut short gives no serial number.
std::vector<PortProbe> ProbePorts(const std::vector<int>& ports, ProbeOrder order, const std::atomic<bool>& stop);

// The serial number in a reply of `length` bytes: from its second byte to
// the first zero byte or the reply's end, one character per byte, cut to
// the name table's field.
std::u16string SerialNumberText(const uint8_t (&reply)[kReplySize], int length);

#pragma once
// Opening and closing the link's serial port, and making a found instrument
// the current one. Nothing here is shown to the operator: the results say
// what happened and the caller tells.

#include <memory>

#include "link/instrument_link.h"
#include "platform/serial_port.h"

// The result of OpenPort for a port that could not be opened.
inline constexpr int kOpenFailed = 1000;

// With n > 0 opens COM port n for the instrument and returns n, or 1000 with
// the reason in `failure` (the caller says "Port no longer available"). With
// 0 searches COM1 to COM9 for an instrument that answers the probe and
// returns its number, or 0.
int OpenPort(InstrumentLink& link, int n, OpenError* failure = nullptr);

// COM port n opened on its own, set up as OpenPort sets up the link's port;
// null, with the reason in `failure`, when it cannot be opened.
std::unique_ptr<SerialPort> OpenInstrumentPort(int n, OpenError* failure = nullptr);

// Purges, clears the error state and closes the link's port, if one is open.
void ClosePort(InstrumentLink& link);

struct ConnectResult {
  bool connected = false;  // the entry is now the current instrument
  int nameIndex = -1;      // its name record, when connected
  // Why its port could not be opened, when not connected.
  OpenError portError = OpenError::None;
};

// Makes DeviceList entry `index` the current instrument: the caller shows
// "Connected to " and its friendly name, or "Port no longer available". The
// index must be below DeviceList.size().
ConnectResult ConnectDevice(InstrumentLink& link, int index);

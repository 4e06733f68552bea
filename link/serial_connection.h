#pragma once
// Opening and closing the link's serial port, and making a found instrument
// the current one.

#include "platform/serial_port.h"

// With n > 0 opens COM port n and returns n, or 1000 after telling the
// operator "Port no longer available"; given quietFailure, nothing is shown
// and the reason is stored there instead. With 0 searches COM1 to COM9 for
// an instrument that answers the probe and returns its number, or 0.
int OpenPort(int n, OpenError* quietFailure = nullptr);

// Purges, clears the error state and closes the link's port, if one is open.
void ClosePort();

// Makes DeviceList entry `index` the current instrument. The index must be
// below DeviceList.size().
void ConnectDevice(int index);

// The result of OpenPort for a port that could not be opened.
inline constexpr int kOpenFailed = 1000;

#pragma once
// Finding instruments: the USB serial ports present, then the relay units
// connected to the network worker, each asked for its serial number.

#include <string>
#include <string_view>
#include <vector>

#include "link/instrument_link.h"
#include "link/port_probes.h"
#include "platform/serial_port.h"

// A USB serial port that no attempt of a scan could open.
struct UnopenedPort {
  int port;                // COM number
  std::string systemPath;  // the device behind it
  OpenError reason;
};

// Rebuilds DeviceList: serial instruments in the port list's order, then
// relay units by slot. Each serial number is looked up in (or added to) the
// name table. Closes the link's serial port. A relay unit's serial number is
// the one it gave the network worker before it got its slot; nothing is
// sent to it. A slot without one is closed and reported through
// NetFault/FailedUnit. Ports that cannot be
// opened are skipped without a message and listed in `unopened` for the
// caller to tell the operator. False when the ports cannot be listed at
// all; also when a scan is running already (DeviceList is left alone), and
// when StopScan ended this one (DeviceList stays empty).
//
// The serial ports are asked side by side, each on a thread of its own,
// while the calling thread lets its window messages run; the results are
// taken in the port list's order, so DeviceList and the name table come out
// as asking them one after another makes them. Meanwhile the scan counts as
// an operation (device events wait), BusyLong is held (no poll), and
// Scanning is set.
bool ScanInstruments(InstrumentLink& link, std::vector<UnopenedPort>* unopened = nullptr,
                     ProbeOrder order = ProbeOrder::SideBySide);

// The serial number of the instrument on COM port n (network false), asked
// for, or behind relay unit slot n (network true), as the unit gave it when
// it connected; empty when none was obtained (or the slot is free). At most
// 19 characters, one per byte of the reply. Shows nothing: when no
// attempt could open the port, openFailure receives the reason (None
// otherwise).
std::u16string ReadSerialNumber(InstrumentLink& link, int portOrUnit, bool network,
                                OpenError* openFailure = nullptr);

// The number of a port listed as "COM" and digits (any letter case); 0
// for any other name.
int ComPortNumber(std::string_view name);

// Index of the first DeviceList entry whose name-table record holds this
// serial number (exact match); -1 when none does.
int FindDeviceBySerial(const InstrumentLink& link, std::u16string_view serial);

// Indexes of every DeviceList entry whose record holds this serial number
// (exact match), in DeviceList order. Two instruments may report one
// number: a copied number, or a relay peer posing as an instrument.
std::vector<int> FindDevicesBySerial(const InstrumentLink& link, std::u16string_view serial);

// Where an entry's instrument is, for the operator: "COM3" for a USB serial
// port, "unit 2 (192.0.2.2)" for relay slot 1 and the address its unit
// connected from.
std::string DeviceWhere(const InstrumentLink& link, const DeviceEntry& entry);

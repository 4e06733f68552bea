#pragma once
// The program thinks in COM port numbers. Each system serial port gets a
// stable number from 1 upwards in the order it is first seen (/dev/ttyACM0
// might be 1) for the life of the process; the number maps back to the port.

#include <string>

// The number of a system port, assigned on first sight.
int PortNumberFor(const std::string& systemPath);
// The system port behind a number; empty when the number was never given.
std::string SystemPortFor(int number);
// The name under which a port is listed: "COM" followed by its number.
std::string PortName(int number);

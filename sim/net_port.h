#pragma once
// A net port for a tool and its simulated relay units on one machine.

#include <cstdint>

namespace sim {

// A loopback TCP port nothing listened on a moment ago: the kernel's
// choice for port 0. 0 when none could be had.
std::uint16_t FreeLoopbackPort();

// A base port whose TCP neighbour was free a moment ago: the tool greets at
// UDP base and listens on TCP base + 1. 0 when no port could be had.
std::uint16_t FreeNetPort();

}  // namespace sim

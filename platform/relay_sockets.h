#pragma once
// The socket calls of the network worker: the greeting's UDP socket, the
// listener relay units connect to, and what is done with their connections.
// POSIX here; each maps onto one or two Winsock calls on Windows. Every
// socket made here is non-blocking: the worker only touches a socket that
// poll() reported ready, and must never hang on one that changed its mind.

#include <cstdint>
#include <string>

#include "platform/sockets.h"

// IPv4 address in network byte order; 0 is "any" (or "the default").
using Ipv4Address = uint32_t;

// A UDP socket whose multicast leaves by `multicastInterface` (0: the
// system's default route) and loops back to listeners on this host.
// kNoSocket on failure.
SocketHandle OpenGreetingSocket(Ipv4Address multicastInterface);
// One datagram to address:port. False on a send error.
bool SendDatagram(SocketHandle socket, const uint8_t* data, int count, Ipv4Address address, uint16_t port);

// A TCP socket for listening; kNoSocket on failure.
SocketHandle OpenStreamSocket();
// Binds to `local` (0: every local address) at `port` (0: any free port)
// and listens. Returns the port actually bound, or -1 when binding or
// listening failed.
int BindAndListen(SocketHandle socket, uint16_t port, int backlog, Ipv4Address local = 0);
// The next pending connection; `peer` receives the address it came from.
// kNoSocket with `failed` false when none was pending after all (it went
// away before it was taken), with `failed` true when accept failed.
SocketHandle AcceptConnection(SocketHandle listener, bool& failed, Ipv4Address& peer);
// Dotted text of an address in network byte order ("192.0.2.2").
std::string AddressText(Ipv4Address address);

inline constexpr int kWouldBlock = -2;
// Receives up to `max` bytes: the count, 0 when the peer has closed its
// side, kWouldBlock when nothing is there after all, -1 on an error.
int ReceiveBytes(SocketHandle socket, uint8_t* data, int max);
// Makes the socket poll readable only once `bytes` are queued on it (or it
// closes): bytes a relay unit passes on one at a time as they come off the
// instrument's line then wake its reader once. Lowering it wakes a poll
// that is already satisfied.
void SetReceiveLowWater(SocketHandle socket, int bytes);
// Bytes received on the socket and not read yet; 0 when it cannot tell.
int UnreadBytes(SocketHandle socket);
// Reads and drops a pending urgent (out-of-band) byte. False when none could
// be read.
bool DropUrgentByte(SocketHandle socket);

// The first IPv4 address of a host name; false when it does not resolve.
// May block for as long as the system's resolver takes.
bool ResolveIpv4(const std::string& host, Ipv4Address& address);

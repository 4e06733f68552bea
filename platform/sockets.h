#pragma once
// The few socket calls the link makes from the UI thread. POSIX here; the
// same names map onto Winsock on Windows.

#include <cstdint>
#include <string>

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

// Sends the bytes; returns how many were sent, or -1 on an error.
int SendBytes(SocketHandle socket, const uint8_t* data, int count);
void CloseSocket(SocketHandle socket);
// The dotted IPv4 address of a connection's other end; empty when unknown.
std::string PeerAddress(SocketHandle socket);

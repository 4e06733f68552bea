/*
 * Finds a port by binding a TCP socket to port 0 on loopback, reading back the kernel's choice and
 * closing the socket, so nothing reserves the port for the caller afterwards.
 */
#include "sim/net_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

std::uint16_t FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(s);
  return bound ? ntohs(address.sin_port) : 0;
}

std::uint16_t FreeNetPort() {
  // The ephemeral range never starts at 1, so the base is a real port.
  const std::uint16_t port = FreeLoopbackPort();
  // If the kernel chose 40001, the base is 40000 and its TCP neighbour is 40001.
  return port > 0 ? static_cast<std::uint16_t>(port - 1) : 0;
}

}  // namespace sim

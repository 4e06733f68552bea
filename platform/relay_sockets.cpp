#include "platform/relay_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool SetOption(SocketHandle socket, int level, int option, const void* value, socklen_t size) {
  return ::setsockopt(socket, level, option, value, size) == 0;
}

bool SetFlag(SocketHandle socket, int level, int option, int value) {
  return SetOption(socket, level, option, &value, sizeof value);
}

sockaddr_in Endpoint(Ipv4Address address, uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_addr.s_addr = address;
  endpoint.sin_port = htons(port);
  return endpoint;
}

}  // namespace

SocketHandle OpenGreetingSocket(Ipv4Address multicastInterface) {
  SocketHandle socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (socket < 0) return kNoSocket;
  // A tool and a simulated relay on one host must hear each other.
  SetFlag(socket, IPPROTO_IP, IP_MULTICAST_LOOP, 1);
  if (multicastInterface != 0) {
    in_addr interface{};
    interface.s_addr = multicastInterface;
    SetOption(socket, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface);
  }
  return socket;
}

bool SendDatagram(SocketHandle socket, const uint8_t* data, int count, Ipv4Address address, uint16_t port) {
  sockaddr_in to = Endpoint(address, port);
  return ::sendto(socket, data, static_cast<size_t>(count), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == count;
}

SocketHandle OpenStreamSocket() {
  SocketHandle socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  return socket < 0 ? kNoSocket : socket;
}

int BindAndListen(SocketHandle socket, uint16_t port, int backlog, Ipv4Address local) {
  // Connections of an earlier run still in TIME_WAIT must not keep the port.
  SetFlag(socket, SOL_SOCKET, SO_REUSEADDR, 1);
  sockaddr_in endpoint = Endpoint(local, port);
  socklen_t size = sizeof endpoint;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&endpoint), size) != 0) return -1;
  if (::listen(socket, backlog) != 0) return -1;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&endpoint), &size) != 0) return -1;
  return ntohs(endpoint.sin_port);
}

SocketHandle AcceptConnection(SocketHandle listener, bool& failed, Ipv4Address& peer) {
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  SocketHandle socket =
      ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
  peer = from.sin_family == AF_INET ? from.sin_addr.s_addr : 0;
  failed = socket < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED;
  if (socket < 0) return kNoSocket;
  // Frames are a few bytes each, and a stop code follows a frame at once:
  // neither may wait for the previous one's acknowledgement.
  SetFlag(socket, IPPROTO_TCP, TCP_NODELAY, 1);
  return socket;
}

std::string AddressText(Ipv4Address address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = address;
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

int ReceiveBytes(SocketHandle socket, uint8_t* data, int max) {
  ssize_t got = ::recv(socket, data, static_cast<size_t>(max), MSG_DONTWAIT);
  if (got >= 0) return static_cast<int>(got);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : -1;
}

void SetReceiveLowWater(SocketHandle socket, int bytes) {
  if (socket == kNoSocket) return;
  ::setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

int UnreadBytes(SocketHandle socket) {
  int unread = 0;
  if (socket == kNoSocket || ::ioctl(socket, FIONREAD, &unread) != 0) return 0;
  return unread;
}

bool DropUrgentByte(SocketHandle socket) {
  uint8_t scrap = 0;
  return ::recv(socket, &scrap, 1, MSG_OOB | MSG_DONTWAIT) == 1;
}

bool ResolveIpv4(const std::string& host, Ipv4Address& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

#include "platform/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int SendBytes(SocketHandle socket, const uint8_t* data, int count) {
  // A relay unit that has gone away must not end the program with SIGPIPE.
  ssize_t sent = ::send(socket, data, static_cast<size_t>(count), MSG_NOSIGNAL);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

void CloseSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::close(socket);
}

std::string PeerAddress(SocketHandle socket) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (socket == kNoSocket || ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
      peer.sin_family != AF_INET) {
    return {};
  }
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) ? text : std::string();
}

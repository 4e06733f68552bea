#include "platform/sockets.h"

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

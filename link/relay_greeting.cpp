#include "link/relay_greeting.h"

#include <arpa/inet.h>

#include <cstdint>

namespace {

constexpr uint8_t kGreeting[] = {'W', 'X', 'h', 'e', 'l', 'l', 'o'};  // no terminator
constexpr auto kGreetingInterval = std::chrono::seconds(1);
constexpr uint32_t kGroup = 0xE0010233;  // 224.1.2.51

}  // namespace

Ipv4Address GreetingGroup() { return htonl(kGroup); }

RelayGreeting::RelayGreeting(Ipv4Address destination, uint16_t port)
    : destination_(destination), port_(port), due_(Clock::now()) {}

void RelayGreeting::SendIfDue(SocketHandle socket, Clock::time_point now) {
  if (now < due_) return;
  // A unit that is not there yet is not an error; the next greeting may
  // find it.
  (void)SendDatagram(socket, kGreeting, sizeof kGreeting, destination_, port_);
  // Once a second on the clock, not a second after a late pass.
  due_ += kGreetingInterval;
  if (due_ <= now) due_ = now + kGreetingInterval;
}

#include "link/relay_greeting.h"

#include <arpa/inet.h>

#include <cstdint>

namespace {

constexpr uint8_t kGreeting[] = {'W', 'X', 'h', 'e', 'l', 'l', 'o'};  // no terminator
constexpr auto kGreetingInterval = std::chrono::seconds(1);
constexpr uint32_t kGroup = 0xE0010233;  // 224.1.2.51

}  // namespace

Ipv4Address GreetingGroup() { return htonl(kGroup); }

RelayGreeting::RelayGreeting(bool fixedAddress, bool addressIsName, Ipv4Address relayAddress,
                             std::string relayHost, uint16_t port)
    : destination_(GreetingGroup()), port_(port), due_(Clock::now()) {
  if (!fixedAddress) return;
  if (addressIsName) {
    relayHost_ = std::move(relayHost);
    resolvePending_ = true;
  } else {
    destination_ = relayAddress;
  }
}

bool RelayGreeting::SendIfDue(SocketHandle socket, Clock::time_point now) {
  if (now < due_) return true;
  bool resolved = true;
  if (resolvePending_) {
    Ipv4Address found = 0;
    resolved = ResolveIpv4(relayHost_, found);
    if (resolved) destination_ = found;
    resolvePending_ = !resolved;
  }
  // A unit that is not there yet is not an error; the next greeting may
  // find it.
  (void)SendDatagram(socket, kGreeting, sizeof kGreeting, destination_, port_);
  // Once a second on the clock, not a second after a late pass.
  due_ += kGreetingInterval;
  if (due_ <= now) due_ = now + kGreetingInterval;
  return resolved;
}

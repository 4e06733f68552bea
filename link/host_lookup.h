#pragma once
// The relay unit's host name looked up on a thread of its own, so that a
// slow or failing resolver never holds up the network worker: tried at
// once, then again after 1 s, 2 s, 4 s... up to 60 s between tries, until
// it resolves. Each outcome is told through `told` on the lookup thread
// (which must not block); the address is then there to take.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/relay_sockets.h"

class HostLookup {
 public:
  // The system's resolver, or one standing in for it.
  using Resolver = std::function<bool(const std::string& host, Ipv4Address& address)>;

  // told(true) once the name resolved, told(false) after each failed try.
  HostLookup(std::string host, std::function<void(bool resolved)> told, Resolver resolve = ResolveIpv4);
  // Stops the tries. A try under way in the resolver is not waited for:
  // its thread ends on its own and tells no one.
  ~HostLookup();
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // The address, network byte order, once the name resolved.
  std::optional<Ipv4Address> Found() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

/*
 * Runs one resolver loop on a thread that shares State with its HostLookup object through a
 * shared_ptr. The mutex guards the flags, the address and the callback, and is released while the
 * resolver runs, so Found and the destructor do not wait for a slow lookup.
 */
#include "link/host_lookup.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr auto kLongestPause = std::chrono::seconds(60);

}  // namespace

struct HostLookup::State {
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;
  bool resolving = false;  // in the resolver, which cannot be interrupted
  std::optional<Ipv4Address> found;
  std::function<void(bool)> told;
};

HostLookup::HostLookup(std::string host, std::function<void(bool)> told, Resolver resolve)
    : state_(std::make_shared<State>()) {
  state_->told = std::move(told);
  thread_ = std::thread([state = state_, host = std::move(host), resolve = std::move(resolve)] {
    std::chrono::seconds pause = kFirstPause;
    std::unique_lock lock(state->mutex);
    while (!state->stop) {
      state->resolving = true;
      lock.unlock();
      Ipv4Address address = 0;
      bool resolved = resolve(host, address);
      lock.lock();
      state->resolving = false;
      if (state->stop) return;
      if (resolved) state->found = address;
      // Called with the mutex held: a callback that called Found on this object would deadlock.
      if (state->told) state->told(resolved);
      if (resolved) return;
      // The wait releases the mutex, and a stop ends it early. Pauses run 1, 2, 4, 8, 16, 32, then
      // 60 s, as 64 is cut to the limit.
      state->stopped.wait_for(lock, pause, [&] { return state->stop; });
      pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::seconds>(kLongestPause));
    }
  });
}

HostLookup::~HostLookup() {
  bool inResolver;
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    // Cleared under the mutex, so a callback in progress has finished and no later one can start.
    state_->told = nullptr;
    inResolver = state_->resolving;
  }
  state_->stopped.notify_all();
  if (inResolver) {
    thread_.detach();  // it holds its own share of the state
  } else {
    thread_.join();
  }
}

std::optional<Ipv4Address> HostLookup::Found() const {
  std::lock_guard lock(state_->mutex);
  return state_->found;
}

// The relay host name looked up beside the network worker: tries spaced
// out while the name fails, the address there to take once it resolves, and
// an end that never waits for a resolver that hangs.
#include "link/host_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(HostLookupTest, FailedTriesAreSpacedOutUntilTheNameResolves) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> tries;
  std::vector<bool> told;
  auto resolve = [&](const std::string& host, Ipv4Address& address) {
    std::lock_guard lock(mutex);
    EXPECT_EQ(host, "relay.plant");
    tries.push_back(Clock::now());
    address = 0x0100007F;
    return tries.size() == 3;  // the third try finds it
  };
  HostLookup lookup("relay.plant", [&](bool resolved) {
    { std::lock_guard lock(mutex); told.push_back(resolved); }
    changed.notify_all();
  }, resolve);
  EXPECT_FALSE(lookup.Found());
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(6), [&] { return told.size() == 3; }));
  EXPECT_EQ(told, (std::vector<bool>{false, false, true}));
  EXPECT_GE(tries[1] - tries[0], milliseconds(900));   // 1 s after the first
  EXPECT_GE(tries[2] - tries[1], milliseconds(1900));  // then 2 s
  lock.unlock();
  EXPECT_EQ(lookup.Found(), Ipv4Address{0x0100007F});
}

TEST(HostLookupTest, TheEndWaitsForNoResolverAndTellsNoOneAfterIt) {
  // Shared with the lookup's thread, which may outlive the test's scope.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool entered = false;
    std::atomic<int> told{0};
  };
  auto gate = std::make_shared<Gate>();
  auto hanging = [gate](const std::string&, Ipv4Address&) {
    std::unique_lock lock(gate->mutex);
    gate->entered = true;
    gate->opened.notify_all();
    gate->opened.wait_for(lock, std::chrono::seconds(5), [&] { return gate->open; });
    return true;
  };
  Clock::time_point ending;
  {
    HostLookup lookup("relay.plant", [gate](bool) { ++gate->told; }, hanging);
    {
      std::unique_lock lock(gate->mutex);
      ASSERT_TRUE(gate->opened.wait_for(lock, std::chrono::seconds(2), [&] { return gate->entered; }));
    }
    ending = Clock::now();
  }
  EXPECT_LT(Clock::now() - ending, milliseconds(500));
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  std::this_thread::sleep_for(milliseconds(100));  // the resolver returns; its thread ends on its own
  EXPECT_EQ(gate->told, 0);
}

}  // namespace

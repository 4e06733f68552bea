// Simulated ports coming and going in the watched folder reach the handler
// as arrival and removal events.
#include "platform/device_events.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTest>
#include <algorithm>
#include <vector>

#include "platform/usb_ports.h"
#include "sim/pty_instrument.h"
#include "tests/platform/private_runtime.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEventWaitMs = 2000;
// Time for a stray second event to show up after the expected one.
constexpr int kSettleMs = 150;

class DeviceEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The udev monitor may be refused in a container; the folder watch runs
    // either way.
    watch_.Start([this](int event) { events_.push_back(event); });
  }

  // Waits for the handler to have seen `count` events, then a little longer
  // for any that should not come.
  std::vector<int> EventsAfterWaitingFor(size_t count) {
    if (QTest::qWaitFor([&] { return events_.size() >= count; }, kEventWaitMs)) QTest::qWait(kSettleMs);
    return events_;
  }

  PrivateRuntime runtime_;
  DeviceEvents watch_;
  std::vector<int> events_;
};

TEST_F(DeviceEventsTest, CreatesTheMissingFolderPrivateToTheUser) {
  struct stat st {};
  ASSERT_EQ(::stat(SimulatedPortsFolder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DeviceEventsTest, StartingAndStoppingAnInstrumentIsOneArrivalAndOneRemoval) {
  sim::PtyOptions options;
  options.ports_dir = SimulatedPortsFolder();
  sim::PtyInstrument instrument({}, options);
  EXPECT_EQ(EventsAfterWaitingFor(1), std::vector<int>{kDeviceArrival});

  instrument.Stop();
  EXPECT_EQ(EventsAfterWaitingFor(2), (std::vector<int>{kDeviceArrival, kDeviceRemoveComplete}));
}

TEST_F(DeviceEventsTest, ALinkPointedElsewhereIsARemovalAndAnArrival) {
  const fs::path link = SimulatedPortsFolder() / "port";
  fs::create_symlink("/dev/pts/1", link);
  ASSERT_EQ(EventsAfterWaitingFor(1), std::vector<int>{kDeviceArrival});
  events_.clear();

  // Replaced in one step, so the folder never lacks the name.
  const fs::path fresh = runtime_.root() / "port.new";
  fs::create_symlink("/dev/pts/2", fresh);
  fs::rename(fresh, link);
  auto events = EventsAfterWaitingFor(2);
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<int>{kDeviceArrival, kDeviceRemoveComplete}));
}

}  // namespace

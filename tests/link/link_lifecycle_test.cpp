// The session's creation state, taken again at the Connection page's first
// showing with the network settings from WifiSettings.txt applied, and its
// end at program exit.
#include "link/link_lifecycle.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "tests/support/sim_link_fixture.h"

namespace {

using CreateLinkTest = SimLinkTest;

// The relay is given by name here, so RelayAddress keeps its default and the comparison expects
// that default in place of the old bytes.
NetworkSettings EveryField() {
  NetworkSettings s;
  s.NetworkEnabled = 1;
  s.FixedAddress = 1;
  s.AddressIsName = 1;
  s.NetPort = 4000;
  s.RelayHost = "localhost";  // the worker starts: greetings stay on this host
  s.RelayExtra = "dns.example";
  return s;
}

// The relay is given by four numbers here, so AddressIsName and RelayHost keep their defaults. The
// address is a loopback one, which keeps the worker's traffic on this machine.
NetworkSettings DottedAddress() {
  NetworkSettings s;
  s.NetworkEnabled = 1;
  s.FixedAddress = 1;
  s.NetPort = 8080;
  s.RelayAddress[0] = 127;
  s.RelayAddress[1] = 0;
  s.RelayAddress[2] = 0;
  s.RelayAddress[3] = 20;
  s.RelayExtra = "x";
  return s;
}

TEST_F(CreateLinkTest, ResetsTheSessionAndAppliesTheNetworkSettings) {
  const struct {
    const char* what;
    NetworkSettings settings;
  } cases[] = {
      {"no settings file", NetworkSettings{}},
      {"host name", EveryField()},
      {"dotted address", DottedAddress()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A session that is anything but fresh: CreateLink sets every field it
    // owns.
    Connect();
    ASSERT_TRUE(link().LinkOpen);
    // The 7s, the 9s and the old strings differ from what the two functions above set, so a field
    // that CreateLink forgot would show up in the comparisons.
    link().NetworkEnabled = 7;
    link().FixedAddress = 7;
    link().AddressIsName = 7;
    link().NetPort = 1;
    std::fill(std::begin(link().RelayAddress), std::end(link().RelayAddress), 9);
    link().RelayHost = "old host";
    link().RelayExtra = "old extra";
    link().NetworkMode = 1;
    link().BusyLong = 1;
    link().Units[3].Connected = 1;
    link().UnitCount = 1;
    // Cleared so that the check after the call shows CreateLink setting it.
    link().Created = false;

    CreateLink(link(), c.settings);
    EXPECT_EQ(link().NetworkEnabled, c.settings.NetworkEnabled);
    EXPECT_EQ(link().FixedAddress, c.settings.FixedAddress);
    EXPECT_EQ(link().AddressIsName, c.settings.AddressIsName);
    EXPECT_EQ(link().NetPort, c.settings.NetPort);
    // Built-in arrays would be compared by address; to_array copies them so that their elements
    // are compared.
    EXPECT_EQ(std::to_array(link().RelayAddress), std::to_array(c.settings.RelayAddress));
    EXPECT_EQ(link().RelayHost, c.settings.RelayHost);
    EXPECT_EQ(link().RelayExtra, c.settings.RelayExtra);
    EXPECT_EQ(link().NetworkMode, 0);
    EXPECT_EQ(link().BusyLong, 0);
    EXPECT_EQ(link().Units[3].Connected, 0);
    EXPECT_EQ(link().UnitCount, 0);
    // Connect had left the port open, so a closed link here shows that CreateLink gave it up.
    EXPECT_FALSE(link().LinkOpen);
    EXPECT_EQ(link().SerialHandle, nullptr);
    EXPECT_TRUE(link().Created);
    // A joinable thread means that the worker was started, which must happen exactly when the
    // settings enable the network.
    EXPECT_EQ(link().NetworkThread.joinable(), c.settings.NetworkEnabled == 1);
  }
}

using ShutDownLinkTest = SimLinkTest;

TEST_F(ShutDownLinkTest, TheSerialInstrumentGetsTheClosingFrameAndThePortCloses) {
  Connect();
  CreateLink(link(), NetworkSettings{});
  // CreateLink has dropped the port that Connect opened, so it is opened again to give
  // ShutDownLink an instrument to close.
  ASSERT_EQ(OpenPort(link(), port()), port());
  ShutDownLink(link());
  EXPECT_TRUE(Logged("rx 26 0D"));
  EXPECT_EQ(LogCount("rx 26 0D"), 1u);
  EXPECT_FALSE(link().LinkOpen);
  EXPECT_EQ(link().SerialHandle, nullptr);
  EXPECT_FALSE(link().Created);
}

TEST_F(ShutDownLinkTest, ASessionNeverCreatedSendsNothing) {
  Connect();
  // Connect opens the port without CreateLink, so the session does not count as created and
  // ShutDownLink must leave even the open port alone.
  ShutDownLink(link());
  // Gives a frame sent by mistake time to reach the instrument's log before the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(LogCount("rx 26 0D"), 0u);
  EXPECT_TRUE(link().LinkOpen);
}

}  // namespace

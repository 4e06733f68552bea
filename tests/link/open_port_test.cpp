#include <gtest/gtest.h>

#include "link/serial_connection.h"
#include "platform/port_registry.h"
#include "platform/serial_port.h"
#include "tests/support/sim_link_fixture.h"

namespace {

using OpenPortTest = SimLinkTest;

TEST_F(OpenPortTest, BusyPortTellsTheOperatorEachTime) {
  Connect();
  ClosePort();
  SerialPort otherProgram;
  ASSERT_TRUE(otherProgram.Open(QString::fromStdString(instrument().DevicePath())));
  EXPECT_EQ(OpenPort(port()), kOpenFailed);
  EXPECT_EQ(OpenPort(port()), kOpenFailed);
  EXPECT_FALSE(LinkOpen);
  EXPECT_EQ(link().SerialHandle, nullptr);
  ASSERT_EQ(responder.messages.size(), 2u);
  EXPECT_EQ(responder.messages[1], u"Port no longer available");
}

TEST_F(OpenPortTest, SearchWithNothingAttachedFindsNothingQuietly) {
  EXPECT_EQ(OpenPort(0), 0);
  EXPECT_FALSE(LinkOpen);
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(OpenPortTest, SearchFindsTheInstrumentThatAnswersTheProbe) {
  // A silent device on an earlier number is passed over.
  sim::PtyOptions quiet;
  quiet.register_port = false;
  sim::InstrumentConfig silent;
  silent.faults.no_reply = true;
  sim::PtyInstrument mute(silent, quiet);
  int mutePort = PortNumberFor(mute.DevicePath());

  Connect();
  ClosePort();
  ASSERT_GT(port(), mutePort);
  ASSERT_LE(port(), 9);
  EXPECT_EQ(OpenPort(0), port());
  EXPECT_TRUE(LinkOpen);
  EXPECT_EQ(mute.Log().Lines().size(), 3u);  // three probes, unanswered
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(OpenPortTest, PortsAboveNineOpenOnlyByNumber) {
  for (int i = 0; i < 9; ++i) PortNumberFor("/nonexistent/tty" + std::to_string(i));
  Connect();  // number 10 or above
  ClosePort();
  ASSERT_GE(port(), 10);
  EXPECT_EQ(OpenPort(0), 0);
  EXPECT_EQ(OpenPort(port()), port());
  EXPECT_TRUE(LinkOpen);
}

}  // namespace

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/exchanges.h"
#include "link/serial_connection.h"
#include "platform/port_registry.h"
#include "platform/serial_port.h"
#include "protocol/codes.h"
#include "tests/support/relay_pair.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/sim_link_fixture.h"

namespace {

using namespace std::chrono_literals;
using OpenPortTest = SimLinkTest;

std::unique_ptr<sim::PtyInstrument> StartInstrument(sim::InstrumentConfig config) {
  sim::PtyOptions options;
  options.register_port = false;
  return std::make_unique<sim::PtyInstrument>(std::move(config), options);
}

// The instrument's frames in order ("rx 65", "tx A6"), once the expected
// number has arrived and a little longer, so that an extra one shows too.
std::vector<std::string> SettledFrames(sim::PtyInstrument& instrument, size_t expected) {
  if (expected > 0) instrument.WaitForLog("", 500ms, expected - 1);
  instrument.WaitForLog("", 100ms, expected);
  std::vector<std::string> frames;
  for (const std::string& line : instrument.Log().Lines()) {
    // "<ms> #<n> rx 65": drop the time and the name
    frames.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
  }
  return frames;
}

// The caller tells the operator; OpenPort gives it the reason each time.
TEST_F(OpenPortTest, BusyPortFailsEachTimeWithItsReason) {
  Connect();
  ClosePort(link());
  SerialPort otherProgram;
  ASSERT_TRUE(otherProgram.Open(QString::fromStdString(instrument().DevicePath())));
  for (int attempt = 0; attempt < 2; ++attempt) {
    OpenError failure = OpenError::None;
    EXPECT_EQ(OpenPort(link(), port(), &failure), kOpenFailed);
    EXPECT_EQ(failure, OpenError::InUse);
  }
  EXPECT_FALSE(link().LinkOpen);
  EXPECT_EQ(link().SerialHandle, nullptr);
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(OpenPortTest, SearchWithNothingAttachedFindsNothingQuietly) {
  EXPECT_EQ(OpenPort(link(), 0), 0);
  EXPECT_FALSE(link().LinkOpen);
  EXPECT_TRUE(responder.messages.empty());
}

// Three probes per port, the next port after three unanswered ones: a
// silent device on an earlier number is passed over, and the instrument is
// taken at the probe it answers.
TEST_F(OpenPortTest, SearchFindsTheInstrumentThatAnswersTheProbe) {
  const std::string probe = "rx 65", ack = "tx A6";
  struct Case {
    const char* what;
    int ignored;  // probes the instrument does not hear
    bool found;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"answers the first probe", 0, true, {probe, ack}},
      {"answers the second", 1, true, {probe, probe, ack}},
      {"answers the third", 2, true, {probe, probe, probe, ack}},
      {"answers none of three", 3, false, {probe, probe, probe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The one on the earlier number is the silent one.
    auto mute = StartInstrument({});
    auto answering = StartInstrument({});
    if (PortNumberFor(answering->DevicePath()) < PortNumberFor(mute->DevicePath())) std::swap(mute, answering);
    const int port = PortNumberFor(answering->DevicePath());
    ASSERT_LE(port, 9);
    sim::Faults silent;
    silent.no_reply = true;
    mute->SetFaults(silent);
    sim::Faults late;
    if (c.ignored > 0) {
      late.no_reply = true;
      late.no_reply_command = kProbe;
      late.no_reply_frames = c.ignored;
    }
    answering->SetFaults(late);

    EXPECT_EQ(OpenPort(link(), 0), c.found ? port : 0);
    EXPECT_EQ(link().LinkOpen, c.found);
    EXPECT_EQ(SettledFrames(*mute, 3), std::vector<std::string>(3, probe));
    EXPECT_EQ(SettledFrames(*answering, c.frames.size()), c.frames);
    ClosePort(link());
  }
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(OpenPortTest, SearchProbesItsOwnPortWhileTheCurrentInstrumentIsBehindARelayUnit) {
  constexpr int kUnit = 3;
  RelayPair relay(link().Units[kUnit]);
  ScriptedUnit far(relay.farEnd(), {});
  link().NetworkMode = 1;
  link().CurrentUnit = kUnit;
  Connect();
  ClosePort(link());
  ASSERT_LE(port(), 9);

  EXPECT_EQ(OpenPort(link(), 0), port());
  EXPECT_TRUE(link().LinkOpen);
  EXPECT_EQ(far.received(), "");  // nothing of the search goes to the unit
  EXPECT_EQ(link().NetworkMode, 1);
}

// The port the search found is the link's port for normal use: the
// instrument's line and the bounded read time-outs, not the search's.
TEST_F(OpenPortTest, APortTheSearchFoundAnswersOrdinaryQueries) {
  sim::InstrumentConfig config;
  config.serial_number = "K1234567";
  Connect(config);
  ClosePort(link());
  ASSERT_LE(port(), 9);
  ASSERT_EQ(OpenPort(link(), 0), port());

  const uint8_t query[] = {kReadSerial, kCr, 0};
  const std::string serialReply = "\x0C" "K1234567";
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    const uint8_t* reply = Transact(link(), query, 9);
    if (reply && std::string(reinterpret_cast<const char*>(reply), 9) == serialReply) ++answered;
  }
  EXPECT_EQ(answered, 20);
}

TEST_F(OpenPortTest, PortsAboveNineOpenOnlyByNumber) {
  for (int i = 0; i < 9; ++i) PortNumberFor("/nonexistent/tty" + std::to_string(i));
  // Earlier tests of this process numbered the devices they used, and a
  // closed pseudo-terminal's device comes back: silent ones hold those
  // devices until one comes up that no number up to 9 stands for.
  auto numberedUpToNine = [](const std::string& path) {
    for (int n = 1; n <= 9; ++n) {
      if (SystemPortFor(n) == path) return true;
    }
    return false;
  };
  sim::InstrumentConfig silent;
  silent.faults.no_reply = true;
  std::vector<std::unique_ptr<sim::PtyInstrument>> held;
  do {
    held.push_back(StartInstrument(silent));
  } while (numberedUpToNine(held.back()->DevicePath()));
  sim::PtyInstrument& instrument = *held.back();
  instrument.SetFaults({});
  const int port = PortNumberFor(instrument.DevicePath());
  ASSERT_GE(port, 10);
  EXPECT_EQ(OpenPort(link(), 0), 0);
  EXPECT_EQ(OpenPort(link(), port), port);
  EXPECT_TRUE(link().LinkOpen);
}

}  // namespace

// The simulator through its real pseudo-terminal, as the tool meets it.
#include "sim/pty_instrument.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "tests/sim/pty_client.h"

namespace sim {
namespace {

using simtest::B;
using simtest::Bytes;
using simtest::Cat;
using simtest::PtyClient;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr std::string_view kValueCodes = "GKJM746;>@AB";

class PtyInstrumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kessor-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    scratch_ = tmpl;
  }
  void TearDown() override { fs::remove_all(scratch_); }

  PtyOptions Options(bool paced = false) {
    PtyOptions o;
    o.paced = paced;
    o.ports_dir = scratch_ / "ports";
    return o;
  }

  fs::path scratch_;
};

// The settings read as the tool walks it.
struct SettingsWalk {
  std::string codes;                 // in the order received
  std::map<char, std::uint8_t> third;
  std::map<char, Bytes> fields;
  std::uint8_t end = 0;              // 'm' or 'P'
  bool complete = false;
};

SettingsWalk WalkSettings(PtyClient& c) {
  SettingsWalk w;
  Bytes r = c.Ask(B({0x20, 'P', 0x0D}), 3);
  for (int guard = 0; guard < 40 && r.size() == 3 && r[0] == 0x14; ++guard) {
    const char code = static_cast<char>(r[1]);
    if (code == 'm' || code == 'P') {
      w.end = r[1];
      c.Send(B({0xA6, 0x0D}));
      w.complete = true;
      return w;
    }
    w.codes += code;
    w.third[code] = r[2];
    if (kValueCodes.find(code) != std::string_view::npos) {
      const Bytes v = c.Ask(B({0xA6, 0x0D}), 11);
      if (v.size() != 11 || v[0] != r[1]) return w;
      w.fields[code] = Bytes(v.begin() + 1, v.end());
    }
    r = c.Ask(B({0xA6, 0x0D}), 3);
  }
  return w;
}

std::vector<Bytes> ReadReadings(PtyClient& c) {
  c.Send(B({0x27, 0x0D}));
  std::vector<Bytes> records;
  for (int guard = 0; guard < 10; ++guard) {
    Bytes r = c.Read(12);
    if (r.size() != 12) break;
    records.push_back(r);
    if (r[0] == 'm') break;
  }
  return records;
}

std::string Ids(const std::vector<Bytes>& records) {
  std::string ids;
  for (const Bytes& r : records) ids += static_cast<char>(r[0] == '0' ? r[1] : r[0]);
  return ids;
}

Bytes CountField(PtyClient& c) {
  for (const Bytes& r : ReadReadings(c))
    if (r[0] == '0' && r[1] == '3') return r;
  return {};
}

TEST_F(PtyInstrumentTest, ProbeAndSerialNumber) {
  InstrumentConfig config;
  config.serial_number = "SN42";
  PtyInstrument inst(config, Options());
  PtyClient c(inst.DevicePath());
  EXPECT_EQ(c.Ask(B({0x65}), 1), B({0xA6}));
  EXPECT_EQ(c.Ask(B({0x24, 0x0D}), 9), B({0x0C, 'S', 'N', '4', '2', 0, 0, 0, 0}));
  EXPECT_EQ(c.Ask(Cat(B({0x0C}), B("77-1234\r")), 1), B({0xA6}));
  EXPECT_EQ(c.Ask(B({0x24, 0x0D, 0x00}), 9), B({0x0C, '7', '7', '-', '1', '2', '3', '4', 0}));
  // The port is closed and opened again around every query; the instrument stays.
  PtyClient again(inst.DevicePath());
  EXPECT_EQ(again.Ask(B({0x65}), 1), B({0xA6}));
}

TEST_F(PtyInstrumentTest, SettingsStreamSendsThePresentParametersInOrder) {
  struct Case {
    const char* name;
    std::string present;
    bool end_with_p;
    std::string codes;
    std::uint8_t end;
  } cases[] = {
      {"all", std::string(kAllParameterCodes), false, "2N3GHIKJLM78456:=;>DC?@ABF", 'm'},
      {"some, given out of order, ending with P", "K?2G", true, "2GK?", 'P'},
      {"none", "", false, "", 'm'},
  };
  for (const Case& k : cases) {
    InstrumentConfig config;
    config.present_codes = k.present;
    config.end_with_p = k.end_with_p;
    PtyInstrument inst(config, Options());
    PtyClient c(inst.DevicePath());
    const SettingsWalk w = WalkSettings(c);
    EXPECT_TRUE(w.complete) << k.name;
    EXPECT_EQ(w.codes, k.codes) << k.name;
    EXPECT_EQ(w.end, k.end) << k.name;
    // The last go-on gets no reply: the next reply is the serial number's.
    EXPECT_EQ(c.Ask(B({0x24, 0x0D}), 9).front(), 0x0C) << k.name;
  }
}

TEST_F(PtyInstrumentTest, SettingsStreamCarriesDefaultsAndWrittenValues) {
  PtyInstrument inst({}, Options());
  PtyClient c(inst.DevicePath());
  ASSERT_EQ(c.Ask(Cat(B({0x14, 'K'}), B("0002500040\r")), 1), B({0xA6}));
  ASSERT_EQ(c.Ask(B({0x14, 'C', 'D', 0x0D}), 1), B({0xA6}));  // wait time 20
  ASSERT_EQ(c.Ask(B({0x14, '=', '1', 0x0D}), 1), B({0xA6}));
  ASSERT_EQ(c.Ask(B({0x14, 'm', '0', 0x0D}), 1), B({0xA6}));

  const SettingsWalk w = WalkSettings(c);
  ASSERT_TRUE(w.complete);
  EXPECT_EQ(w.third.at('N'), 'P');  // sensitivity 32
  EXPECT_EQ(w.third.at('C'), 'D');
  EXPECT_EQ(w.third.at('='), '1');
  EXPECT_EQ(w.third.at('K'), '0');  // value parameters carry '0'
  EXPECT_EQ(w.fields.at('G'), B("1000000000"));
  EXPECT_EQ(w.fields.at('K'), B("0002500040"));
  EXPECT_EQ(w.fields.size(), kValueCodes.size());
  EXPECT_EQ(inst.Settings().Digit('C'), 20);
}

TEST_F(PtyInstrumentTest, StopCodeEndsTheSettingsStream) {
  PtyInstrument inst({}, Options());
  PtyClient c(inst.DevicePath());
  ASSERT_EQ(c.Ask(B({0x20, 'P', 0x0D}), 3), B({0x14, '2', '0'}));
  c.Send(B({0xAA, 0x0D}));
  c.Send(B({0xA6, 0x0D}));
  EXPECT_EQ(c.Ask(B({0x24, 0x0D}), 9).front(), 0x0C);
}

TEST_F(PtyInstrumentTest, ReadingStreamOrderAndContent) {
  struct Case {
    bool rate, total;
    const char* ids;
  } cases[] = {{true, true, "24301m"}, {false, true, "2431m"}, {true, false, "2430m"}, {false, false, "243m"}};
  for (const Case& k : cases) {
    InstrumentConfig config;
    config.rate_reading = k.rate;
    config.total_reading = k.total;
    PtyInstrument inst(config, Options());
    PtyClient c(inst.DevicePath());
    const auto records = ReadReadings(c);
    EXPECT_EQ(Ids(records), k.ids);
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0], Cat(B("021"), B("000000000")));  // status Reset
    EXPECT_EQ(records[1], Cat(B("04"), B("0001000020")));  // target 100.00
    EXPECT_EQ(records.back(), Cat(B("m"), B("00000000000")));
  }
}

TEST_F(PtyInstrumentTest, RunningBatchCountsOnlyWhileRunning) {
  InstrumentConfig config;
  config.frequency_hz = 2000;
  config.settings = {{'K', "99999"}, {'H', "0"}};
  PtyInstrument inst(config, Options());
  PtyClient c(inst.DevicePath());

  ASSERT_EQ(c.Ask(B({0x2A, 0x0D}), 1), B({0xA6}));
  EXPECT_EQ(c.Ask(B({0x22, 0x0D}), 3), B({0x22, '1', 0x0D}));  // batch in progress
  const Bytes first = CountField(c);
  std::this_thread::sleep_for(milliseconds(20));
  const Bytes later = CountField(c);
  ASSERT_EQ(first.size(), 12u);
  EXPECT_GT(later, first);  // same width of digits, so byte order is number order

  ASSERT_EQ(c.Ask(B({0x2B, 0x0D}), 1), B({0xA6}));
  EXPECT_EQ(c.Ask(B({0x22, 0x0D}), 3), B({0x22, '0', 0x0D}));
  const Bytes stopped = CountField(c);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(CountField(c), stopped);
  EXPECT_EQ(ReadReadings(c).front()[2], '0');  // status Stopped
}

TEST_F(PtyInstrumentTest, NoReplyAndFloodOverThePort) {
  PtyInstrument inst({}, Options());
  PtyClient c(inst.DevicePath());

  inst.SetFaults({.no_reply = true, .no_reply_frames = 1});
  c.Send(B({0x24, 0x0D}));
  EXPECT_EQ(c.Ask(B({0x65}), 1), B({0xA6}));  // nothing came before the probe's answer

  inst.SetFaults({.flood_bytes = 2500});
  const Bytes flood = c.Ask(B({0x22, 0x0D}), 2503);
  ASSERT_EQ(flood.size(), 2503u);
  EXPECT_EQ(std::count(flood.begin(), flood.end(), 0xA6), 0);
  EXPECT_EQ(Bytes(flood.end() - 3, flood.end()), B({0x22, '0', 0x0D}));
}

TEST_F(PtyInstrumentTest, StallKeepsThePort) {
  PtyInstrument inst({}, Options());
  inst.SetFaults({.stall_after = 4});
  PtyClient c(inst.DevicePath());
  ASSERT_EQ(c.Ask(B({0x20, 'P', 0x0D}), 3), B({0x14, '2', '0'}));
  c.Send(B({0xA6, 0x0D}));
  c.Send(B({0xA6, 0x0D}));
  c.Send(B({0xAA, 0x0D}));
  // One byte of the second record, then silence, then the serial number.
  const Bytes got = c.Ask(B({0x24, 0x0D}), 10);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0], 0x14);
  EXPECT_EQ(got[1], 0x0C);
  EXPECT_TRUE(inst.Running());
}

TEST_F(PtyInstrumentTest, HangUpClosesThePortAndRemovesTheLink) {
  PtyInstrument inst({}, Options());
  const fs::path link = inst.LinkPath();
  ASSERT_TRUE(fs::is_symlink(link));
  inst.SetFaults({.hangup_after = 20});
  PtyClient c(inst.DevicePath());
  c.Send(B({0x27, 0x0D}));
  // The bytes before the hang-up, then the end of the port (Read stops early).
  const Bytes got = c.Read(100, std::chrono::seconds(5));
  EXPECT_EQ(got, Cat(B("021000000000"), B("04000100"))) << got.size();
  ASSERT_TRUE(inst.WaitStopped(std::chrono::seconds(5)));
  EXPECT_FALSE(inst.Running());
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(PtyInstrumentTest, RegistrationLinksEachDeviceWhileItRuns) {
  fs::path first_link;
  {
    PtyInstrument a({}, Options());
    PtyInstrument b({}, Options());
    first_link = a.LinkPath();
    EXPECT_EQ(a.LinkPath().parent_path(), scratch_ / "ports");
    EXPECT_NE(a.LinkPath(), b.LinkPath());
    EXPECT_EQ(fs::read_symlink(a.LinkPath()), a.DevicePath());
    EXPECT_EQ(fs::read_symlink(b.LinkPath()), b.DevicePath());
    struct stat st {};
    ASSERT_EQ(::stat((scratch_ / "ports").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    b.Stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(b.LinkPath())));
    EXPECT_TRUE(fs::is_symlink(a.LinkPath()));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(first_link)));

  PtyOptions unregistered = Options();
  unregistered.register_port = false;
  PtyInstrument quiet({}, unregistered);
  EXPECT_TRUE(quiet.LinkPath().empty());
}

TEST(PortsDirTest, FollowsTheRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(DefaultPortsDir(), fs::path("/run/user/4242/kessor-usb/ports"));
  const fs::path fallback = fs::path("/tmp") / ("kessor-usb-" + std::to_string(::getuid())) / "ports";
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(DefaultPortsDir(), fallback);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DefaultPortsDir(), fallback);
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST_F(PtyInstrumentTest, FrameLogInMemoryAndFile) {
  auto log = std::make_shared<FrameLog>();
  ASSERT_TRUE(log->OpenFile((scratch_ / "frames.log").string()));
  PtyOptions o = Options();
  o.log = log;
  o.index = 7;
  PtyInstrument inst({}, o);
  PtyClient c(inst.DevicePath());
  ASSERT_EQ(c.Ask(B({0x22, 0x0D}), 3).size(), 3u);
  ASSERT_TRUE(inst.WaitForLog("#7 tx 22 30 0D", std::chrono::seconds(2)));

  const std::vector<std::string> lines = log->Lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::regex rx(R"(\d+ #7 rx 22 0D)");
  EXPECT_TRUE(std::regex_match(lines[0], rx)) << lines[0];
  std::ifstream file(scratch_ / "frames.log");
  std::vector<std::string> from_file;
  for (std::string l; std::getline(file, l);) from_file.push_back(l);
  EXPECT_EQ(from_file, lines);
  EXPECT_FALSE(inst.WaitForLog("rx 27", milliseconds(1)));
}

TEST_F(PtyInstrumentTest, PacedReplyTakesItsTimeOnTheWire) {
  PtyInstrument inst({}, Options(/*paced=*/true));
  PtyClient c(inst.DevicePath());
  const auto start = std::chrono::steady_clock::now();
  c.Send(B({0x27, 0x0D}));
  const Bytes all = c.Read(72);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(all.size(), 72u);
  // 72 bytes at 86.8 µs each are 6.25 ms.
  EXPECT_GE(took, milliseconds(6));
}

}  // namespace
}  // namespace sim

// RelayAccess.txt: what each line sets, the lines that are refused with
// their number, the bounds on what is read, and no file at all.

#include "store/relay_access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"

namespace {

using RelayAccessTest = StoreTest;

uint32_t Address(const char* text) {
  uint32_t address = 0;
  EXPECT_TRUE(ParseDottedQuad(text, address)) << text;
  return address;
}

TEST_F(RelayAccessTest, GoodLinesAreTaken) {
  RelayAccess access = ParseRelayAccess(
      "# comments and blank lines are ignored\r\n"
      "\n"
      "bind 192.168.10.5          # listen on this local address only\r\n"
      "  allow 10.20.0.0/16\t\r\n"
      "allow 192.0.2.7\n"
      "allow 0.0.0.0/0\n"
      "own-subnets no");
  EXPECT_TRUE(access.problems.empty()) << access.problems.front();
  EXPECT_EQ(access.bindAddress, Address("192.168.10.5"));
  EXPECT_FALSE(access.ownSubnets);
  ASSERT_EQ(access.allow.size(), 3u);
  EXPECT_EQ(access.allow[0], (AddressRange{Address("10.20.0.0"), 16}));
  EXPECT_EQ(access.allow[1], (AddressRange{Address("192.0.2.7"), 32}));
  EXPECT_TRUE(access.allow[0].Contains(Address("10.20.255.1")));
  EXPECT_FALSE(access.allow[0].Contains(Address("10.21.0.1")));
  EXPECT_TRUE(access.allow[2].Contains(Address("203.0.113.9")));
  EXPECT_EQ(RangeText(access.allow[0]), "10.20.0.0/16");
  EXPECT_EQ(RangeText(access.allow[1]), "192.0.2.7");
}

// Each malformed line is reported with its number and changes nothing: the
// settings keep their defaults.
TEST_F(RelayAccessTest, MalformedLinesAreReportedByNumberAndIgnored) {
  const char* lines[] = {
      "allow 10.20.0.0/33",       // prefix too long
      "allow 10.20.1.0/16",       // bits beyond the prefix
      "allow 10.20.0.0/",         // no prefix after '/'
      "allow 10.20.0",            // three parts
      "allow 10.020.0.1",         // a leading zero (octal to some readers)
      "allow 256.1.1.1",          // part above 255
      "allow host.example",       // a name
      "bind 0x7f000001",          // not dotted
      "bind 127.0.0.1 127.0.0.2", // two values
      "bind",                     // no value
      "own-subnets off",          // yes or no only
      "Allow 10.0.0.1",           // keywords are lower case
      "permit 10.0.0.1",          // unknown setting
      "allow 10.0.0.1\x01",       // a control character
  };
  std::string file;
  for (const char* line : lines) file += std::string(line) + "\n";
  RelayAccess access = ParseRelayAccess(file);
  ASSERT_EQ(access.problems.size(), std::size(lines));
  for (size_t i = 0; i < std::size(lines); ++i) {
    EXPECT_EQ(access.problems[i].rfind("line " + std::to_string(i + 1) + ": ", 0), 0u) << access.problems[i];
    EXPECT_NE(access.problems[i].find("ignored"), std::string::npos) << access.problems[i];
  }
  EXPECT_TRUE(access.allow.empty());
  EXPECT_EQ(access.bindAddress, 0u);
  EXPECT_TRUE(access.ownSubnets);

  RelayAccess twice = ParseRelayAccess("bind 10.0.0.1\nbind 10.0.0.2\nown-subnets no\nown-subnets yes\n");
  EXPECT_EQ(twice.bindAddress, Address("10.0.0.1"));  // the first stays
  EXPECT_FALSE(twice.ownSubnets);
  ASSERT_EQ(twice.problems.size(), 2u);
  EXPECT_EQ(twice.problems[0].rfind("line 2: ", 0), 0u);
  EXPECT_EQ(twice.problems[1].rfind("line 4: ", 0), 0u);
}

TEST_F(RelayAccessTest, LineLengthAndCountAreBounded) {
  // An over-long line, even one that would be good, is not read; the
  // problem does not carry it.
  std::string longLine = "allow 10.0.0.1" + std::string(kRelayAccessLineMax, ' ') + "\n";
  RelayAccess access = ParseRelayAccess(longLine + "allow 10.0.0.2\n");
  ASSERT_EQ(access.problems.size(), 1u);
  EXPECT_EQ(access.problems[0].rfind("line 1: longer than", 0), 0u) << access.problems[0];
  EXPECT_LT(access.problems[0].size(), kRelayAccessLineMax);
  EXPECT_EQ(access.allow, (std::vector<AddressRange>{{Address("10.0.0.2"), 32}}));

  // Past the line count, nothing more is read and that is said once.
  std::string many;
  for (int i = 0; i < kRelayAccessLinesMax; ++i) many += "# filler\n";
  access = ParseRelayAccess(many + "allow 10.0.0.3\nallow 10.0.0.4\n");
  ASSERT_EQ(access.problems.size(), 1u);
  EXPECT_NE(access.problems[0].find("line " + std::to_string(kRelayAccessLinesMax + 1)), std::string::npos);
  EXPECT_TRUE(access.allow.empty());
}

TEST_F(RelayAccessTest, TheFileOfTheWorkingFolderOrTheDefaults) {
  RelayAccess none = ReadRelayAccess();
  EXPECT_FALSE(none.fromFile);
  EXPECT_TRUE(none.problems.empty());
  EXPECT_TRUE(none.ownSubnets);
  EXPECT_EQ(none.bindAddress, 0u);
  EXPECT_TRUE(none.allow.empty());

  std::ofstream(kRelayAccessFile, std::ios::binary) << "own-subnets no\r\nallow 127.0.0.1\r\nbogus\r\n";
  RelayAccess read = ReadRelayAccess();
  EXPECT_TRUE(read.fromFile);
  EXPECT_FALSE(read.ownSubnets);
  EXPECT_EQ(read.allow, (std::vector<AddressRange>{{Address("127.0.0.1"), 32}}));
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(read.problems[0].rfind("line 3: ", 0), 0u);
}

}  // namespace

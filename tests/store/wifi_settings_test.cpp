// WifiSettings.txt: what the session and the dialog take from it, the
// protected password lines, and saves that must not damage the old file.

#include "store/wifi_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "store/one_byte_text.h"
#include "tests/store/store_fixture.h"

namespace {

using namespace std::string_literals;
using WifiSettingsTest = StoreTest;

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "every line ends with CR LF";
  return lines;
}

WifiSettings Saved() {
  WifiSettings s;
  s.enabled = 1;
  s.security = 2;
  s.network = 1;
  s.addressIsName = 0;
  s.ssid = "Plant net";
  s.wifiPassword = "s3cret pw!";
  s.port = "50111";
  s.remoteAddress = "10.0.0.7";
  s.dnsAddress = "dns.example";
  s.dnsPassword = "dns-pass";
  return s;
}

WifiSettings ReadBack() {
  WifiSettings s;
  s.enabled = 7;  // anything the reader must overwrite
  s.ssid = "stale";
  ReadWifiSettings(s);
  return s;
}

TEST_F(WifiSettingsTest, WithoutAFileTheLinkIsOffAtPort50111AndTheDialogHasItsDefaults) {
  const NetworkSettings link = LoadNetworkSettings();
  EXPECT_EQ(link.NetPort, kDefaultNetPort);
  EXPECT_EQ(link.NetworkEnabled, 0);
  EXPECT_EQ(link.FixedAddress, 0);
  EXPECT_EQ(link.AddressIsName, 0);
  EXPECT_EQ(std::to_array(link.RelayAddress), (std::array<uint8_t, 4>{}));
  EXPECT_EQ(link.RelayHost, "");
  EXPECT_EQ(link.RelayExtra, "");

  const WifiSettings s = ReadBack();
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.security, 1);
  EXPECT_EQ(s.network, 0);
  EXPECT_EQ(s.addressIsName, 0);
  EXPECT_EQ(s, WifiSettings{});
  EXPECT_FALSE(std::filesystem::exists(kWifiFile));
}

TEST_F(WifiSettingsTest, TheLinkTakesDigitsOneThreeAndFourAndLinesFourToSix) {
  using Address = std::array<uint8_t, 4>;
  const struct {
    const char* what;
    std::string file;
    int enabled, fixed, isName, port;
    Address address;
    std::string host, extra;
  } cases[] = {
      {"dotted address, name digit set", "1101\r\nnet\r\npw\r\n50111\r\n192.168.1.20\r\ndns.example\r\n\r\n",
       1, 0, 1, 50111, {}, "192.168.1.20", "dns.example"},
      {"Internet, dotted address", "1110\r\nnet\r\npw\r\n50111\r\n192.168.1.20\r\ndns.example\r\n\r\n",
       1, 1, 0, 50111, {192, 168, 1, 20}, "", "dns.example"},
      {"host name", "1111\r\nnet\r\npw\r\n4000\r\nrelay.example.com\r\ndns.example\r\ndpw\r\n",
       1, 1, 1, 4000, {}, "relay.example.com", "dns.example"},
      {"three flag characters, LF alone", "110\nnet\npw\n8080\n10.0.0.1\nx\n", 1, 0, 0, 8080, {10, 0, 0, 1}, "", "x"},
      {"empty port line", "1100\r\nnet\r\npw\r\n\r\n10.0.0.1\r\n\r\n\r\n", 1, 0, 0, 0, {10, 0, 0, 1}, "", ""},
      {"port with trailing text", "1100\r\n\r\n\r\n  4711abc\r\n", 1, 0, 0, 4711, {}, "", ""},
      {"file ends after line 1", "1111\r\n", 1, 1, 1, 0, {}, "", ""},
      {"short address", "0110\r\n\r\n\r\n1\r\n192.168.1\r\n", 0, 1, 0, 1, {}, "", ""},
      {"octet above 255", "0110\r\n\r\n\r\n1\r\n256.1.1.1\r\n", 0, 1, 0, 1, {}, "", ""},
      {"address with trailing text", "0110\r\n\r\n\r\n1\r\n10.0.0.1x\r\n", 0, 1, 0, 1, {}, "", ""},
      {"low four bits of other characters", "Q@QQ\r\n\r\n\r\n1\r\nhost\r\n", 1, 1, 1, 1, {}, "host", ""},
      {"NUL bytes end the texts", "1111\nnet\npw\n500\0" "77\nhost\0evil\nextra\n"s, 1, 1, 1, 500, {},
       "host", "extra"},
      {"empty file", "", 0, 0, 0, kDefaultNetPort, {}, "", ""},
      {"first line of two", "11\r\nnet\r\npw\r\n8080\r\n", 0, 0, 0, kDefaultNetPort, {}, "", ""},
  };
  for (const auto& c : cases) {
    WriteFile(kWifiFile, c.file);
    // Read from the file, and from its bytes parsed apart from it.
    const NetworkSettings fromFile = LoadNetworkSettings();
    const NetworkSettings fromBytes = SessionSettings(ParseWifiFile(c.file));
    for (const NetworkSettings* link : {&fromFile, &fromBytes}) {
      EXPECT_EQ(link->NetworkEnabled, c.enabled) << c.what;
      EXPECT_EQ(link->FixedAddress, c.fixed) << c.what;
      EXPECT_EQ(link->AddressIsName, c.isName) << c.what;
      EXPECT_EQ(link->NetPort, c.port) << c.what;
      EXPECT_EQ(std::to_array(link->RelayAddress), c.address) << c.what;
      EXPECT_EQ(link->RelayHost, c.host) << c.what;
      EXPECT_EQ(link->RelayExtra, c.extra) << c.what;
    }
  }
}

TEST_F(WifiSettingsTest, AFirstLineShorterThanThreeGivesTheDialogDefaults) {
  for (const std::string file : {"", "\r\n", "1", "11\r\nnet\r\npw\r\n8080\r\n"}) {
    WriteFile(kWifiFile, file);
    EXPECT_EQ(ReadBack(), WifiSettings{}) << '"' << file << '"';
  }
  WriteFile(kWifiFile, "010\r\nnet\r\n");
  const WifiSettings three = ReadBack();
  EXPECT_EQ(three.enabled, 0);
  EXPECT_EQ(three.security, 1);
  EXPECT_EQ(three.addressIsName, 0);
  EXPECT_EQ(three.ssid, "net");
  EXPECT_EQ(three.dnsPassword, "");
}

TEST_F(WifiSettingsTest, SavedSettingsReadBackWithThePasswordsNeverInClear) {
  WifiSettings s = Saved();
  s.ssid = "caf\xE9 \xFF";  // one byte per character, above ASCII
  ASSERT_TRUE(SaveWifiSettings(s));
  EXPECT_EQ(ReadBack(), s);

  const std::string bytes = FileBytes(kWifiFile);
  const std::vector<std::string> lines = Lines(bytes);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "1210");
  EXPECT_EQ(lines[3], "50111");
  EXPECT_EQ(lines[4], "10.0.0.7");
  for (int password : {2, 6}) {
    EXPECT_TRUE(lines[password].starts_with("KSP1:")) << lines[password];
    for (unsigned char c : lines[password]) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << lines[password];
  }
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  EXPECT_EQ(bytes.find("dns-pass"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(kWifiTempFile));

  // A fresh nonce each time: the same password never gives the same line.
  ASSERT_TRUE(SaveWifiSettings(s));
  EXPECT_NE(Lines(FileBytes(kWifiFile))[2], lines[2]);

  const NetworkSettings link = LoadNetworkSettings();
  EXPECT_EQ(link.NetworkEnabled, 1);
  EXPECT_EQ(link.FixedAddress, 1);
  EXPECT_EQ(link.NetPort, 50111);
  EXPECT_EQ(std::to_array(link.RelayAddress), (std::array<uint8_t, 4>{10, 0, 0, 7}));
  EXPECT_EQ(link.RelayExtra, "dns.example");
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(WifiSettingsTest, ClearTextPasswordLinesReadAsEntered) {
  WriteFile(kWifiFile, "1100\r\nnet\r\nplain wifi\r\n50111\r\n\r\n\r\nplain dns\r\n");
  const WifiSettings s = ReadBack();
  EXPECT_EQ(s.wifiPassword, "plain wifi");
  EXPECT_EQ(s.dnsPassword, "plain dns");
}

TEST_F(WifiSettingsTest, PasswordsThisUserCannotOpenReadEmpty) {
  ASSERT_TRUE(SaveWifiSettings(Saved()));
  const std::string saved = FileBytes(kWifiFile);

  UseKeyFolder("another user");
  const WifiSettings other = ReadBack();
  EXPECT_EQ(other.wifiPassword, "");
  EXPECT_EQ(other.dnsPassword, "");
  EXPECT_EQ(other.ssid, "Plant net");
  EXPECT_EQ(other.dnsAddress, "dns.example");

  // Our own key, but a damaged line.
  UseKeyFolder("config");
  std::vector<std::string> lines = Lines(saved);
  lines[2][10] = lines[2][10] == 'A' ? 'B' : 'A';
  std::string damaged;
  for (const std::string& line : lines) damaged += line + "\r\n";
  WriteFile(kWifiFile, damaged);
  const WifiSettings mine = ReadBack();
  EXPECT_EQ(mine.wifiPassword, "");
  EXPECT_EQ(mine.dnsPassword, "dns-pass");
}

TEST_F(WifiSettingsTest, LineOneIsAlwaysFourDigits) {
  WifiSettings s = Saved();
  s.enabled = 12;
  s.security = -3;
  s.network = 1;
  s.addressIsName = 99;
  ASSERT_TRUE(SaveWifiSettings(s));
  EXPECT_EQ(Lines(FileBytes(kWifiFile))[0], "9019");
}

TEST_F(WifiSettingsTest, ASaveThatCannotBeDoneIsToldAndLeavesTheOldFile) {
  ASSERT_TRUE(SaveWifiSettings(Saved()));
  const std::string old = FileBytes(kWifiFile);
  WifiSettings changed = Saved();
  changed.ssid = "other";

  std::filesystem::create_directory(kWifiTempFile);
  EXPECT_FALSE(SaveWifiSettings(changed));
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_EQ(responder.messages[0], u"WifiSettings.txt could not be saved: Is a directory.");
  EXPECT_EQ(FileBytes(kWifiFile), old);
  EXPECT_TRUE(std::filesystem::is_directory(kWifiTempFile));
  std::filesystem::remove(kWifiTempFile);

  // Texts that would break the seven lines apart.
  for (const std::string& text : {"a\nb"s, "a\rb"s, "a\0b"s}) {
    WifiSettings broken = Saved();
    broken.dnsAddress = text;
    EXPECT_FALSE(SaveWifiSettings(broken));
  }
  EXPECT_EQ(responder.messages.size(), 4u);
  EXPECT_EQ(FileBytes(kWifiFile), old);

  // A key file that may not be used: nothing is written in clear instead.
  const std::filesystem::path key = root() / "config" / "kessor-usb" / "protection.key";
  std::filesystem::resize_file(key, 31);
  EXPECT_FALSE(SaveWifiSettings(changed));
  ASSERT_EQ(responder.messages.size(), 5u);
  EXPECT_NE(responder.messages[4].find(u"protection.key"), std::u16string::npos);
  EXPECT_EQ(FileBytes(kWifiFile), old);
  EXPECT_EQ(std::filesystem::file_size(key), 31u) << "a refused key is never replaced";

  // Without passwords no key is needed.
  changed.wifiPassword.clear();
  changed.dnsPassword.clear();
  EXPECT_TRUE(SaveWifiSettings(changed));
  EXPECT_EQ(ReadBack(), changed);
}

TEST(OneByteText, OnlyCharactersUpToFFFitAndRoundTrip) {
  EXPECT_TRUE(FitsOneByte(u""));
  EXPECT_TRUE(FitsOneByte(u"caf\u00E9 \u00FF"));
  EXPECT_FALSE(FitsOneByte(u"\u0100"));
  EXPECT_FALSE(FitsOneByte(u"net \u20AC"));
  EXPECT_EQ(OneByteText(u"caf\u00E9 \u00FF"), "caf\xE9 \xFF");
  EXPECT_EQ(WideText("caf\xE9 \xFF"), u"caf\u00E9 \u00FF");
}

}  // namespace

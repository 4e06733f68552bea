// WifiSettings.txt: what the session and the dialog take from it, the
// protected password lines, and saves that must not damage the old file.

#include "store/wifi_settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/protection.h"
#include "store/one_byte_text.h"
#include "tests/store/store_fixture.h"

namespace {

using namespace std::string_literals;
using WifiSettingsTest = StoreTest;

// Takes the text before each CR LF as one line. Text after the last CR LF is not returned but
// fails the check below: "a\r\nb" gives {"a"} and leaves start at 3 against a size of 4. Empty
// input gives no lines and passes.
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

// Drops the problems that ReadWifiSettings() returns; tests that check them call it themselves.
WifiSettings ReadBack() {
  WifiSettings s;
  s.enabled = 7;  // anything the reader must overwrite
  s.ssid = "stale";
  ReadWifiSettings(s);
  return s;
}

// The settings without the stored password lines, as the operator sees them.
WifiSettings Shown(WifiSettings s) {
  // Reading a protected file fills these two with its raw lines, which settings built by hand do
  // not have. They are cleared so that the two can be compared.
  s.storedWifiPassword.reset();
  s.storedDnsPassword.reset();
  return s;
}

// The names in the working folder.
std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  // directory_iterator gives the names in no fixed order. Sorting goes by byte value, so upper
  // case comes before lower case: "WifiSettings.txt" before "other.txt".
  std::sort(names.begin(), names.end());
  return names;
}

// Looks at the name itself: lstat() does not follow a link, so a link to a missing file is "link"
// and not "none". A failing lstat() of whatever cause reads as "none".
std::string FileType(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "none";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  return S_ISREG(st.st_mode) ? "file" : "other";
}

TEST_F(WifiSettingsTest, WithoutAFileTheLinkIsOffAtPort50111AndTheDialogHasItsDefaults) {
  const NetworkSettings link = LoadNetworkSettings();
  EXPECT_EQ(link.NetPort, kDefaultNetPort);
  EXPECT_EQ(link.NetworkEnabled, 0);
  EXPECT_EQ(link.FixedAddress, 0);
  EXPECT_EQ(link.AddressIsName, 0);
  // RelayAddress is a built-in array, which cannot be compared by value; to_array copies it so
  // that the four bytes are.
  EXPECT_EQ(std::to_array(link.RelayAddress), (std::array<uint8_t, 4>{}));
  EXPECT_EQ(link.RelayHost, "");
  EXPECT_EQ(link.RelayExtra, "");

  // ReadBack() starts from enabled 7 and a stale ssid, so the defaults seen here were set by the
  // reader although there was no file.
  const WifiSettings s = ReadBack();
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.security, 1);
  EXPECT_EQ(s.network, 0);
  EXPECT_EQ(s.addressIsName, 0);
  EXPECT_EQ(s, WifiSettings{});
  // Reading must not create the file.
  EXPECT_FALSE(std::filesystem::exists(kWifiFile));
}

TEST_F(WifiSettingsTest, TheLinkTakesDigitsOneThreeAndFourAndLinesFourToSix) {
  using Address = std::array<uint8_t, 4>;
  // Flag characters count by their low four bits: in "Q@QQ", Q is 0x51 and gives 1, @ is 0x40 and
  // gives 0. In the NUL case the literal is split after "500\0" because "\077" would be a single
  // octal escape, and the s suffix keeps the bytes behind the NULs. A first line of two characters
  // switches off the whole file, so its port 8080 is not used either.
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
      {"empty port line", "1100\r\nnet\r\npw\r\n\r\n10.0.0.1\r\n\r\n\r\n", 1, 0, 0, kDefaultNetPort, {10, 0, 0, 1}, "", ""},
      {"port with trailing text", "1100\r\n\r\n\r\n  4711abc\r\n", 1, 0, 0, 4711, {}, "", ""},
      {"file ends after line 1", "1111\r\n", 1, 1, 1, kDefaultNetPort, {}, "", ""},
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
    // Parsing the bytes directly must give the same result as loading the file, so both go through
    // the same checks.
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

// The link greets at NetPort and listens at NetPort + 1: a port line that
// gives no port in 1..65534 would greet at UDP 0 or wrap the listener to 0.
TEST_F(WifiSettingsTest, APortLineTheLinkCannotUseGives50111AndSaysSo) {
  // A port line that is missing and one that is blank get this same text; the other text is for a
  // line that holds something unusable.
  const std::u16string none = u"WifiSettings.txt holds no port; 50111 is used.";
  // The expected port is the text as quoted, not as stored: in the case with ESC and 0x9B both
  // control bytes come out as '?', and the long run of nines is cut and ended with "...". A
  // message thus stays short and printable whatever the file holds.
  auto unusable = [](const std::u16string& port) {
    return u"WifiSettings.txt: the port \"" + port + u"\" is not usable; 50111 is used.";
  };
  // 65534 is the last port taken, as its listener gets 65535; 65535 itself is refused. A leading
  // space is skipped without a word, while a minus sign makes the port unusable.
  const struct {
    std::string head;  // line 1, and the lines before the port
    std::string port;  // with its line end; empty: no port line
    int netPort;
    std::u16string told;
  } cases[] = {
      {"1100\r\nnet\r\npw\r\n", "", kDefaultNetPort, none},
      {"1100\r\nnet\r\npw\r\n", "\r\n", kDefaultNetPort, none},
      {"1100\r\nnet\r\npw\r\n", "abc\r\n", kDefaultNetPort, unusable(u"abc")},
      {"1100\r\nnet\r\npw\r\n", "0\r\n", kDefaultNetPort, unusable(u"0")},
      {"1100\r\nnet\r\npw\r\n", "65535\r\n", kDefaultNetPort, unusable(u"65535")},
      {"1100\r\nnet\r\npw\r\n", "70000\r\n", kDefaultNetPort, unusable(u"70000")},
      {"1100\r\nnet\r\npw\r\n", "-8080\r\n", kDefaultNetPort, unusable(u"-8080")},
      {"1100\r\nnet\r\npw\r\n", "\x1B[2J\x9B" + std::string(20, '9') + "\r\n", kDefaultNetPort,
       unusable(u"?[2J?99999999999...")},
      {"1100\r\nnet\r\npw\r\n", "50111\r\n", 50111, u""},
      {"1100\r\nnet\r\npw\r\n", "65534\r\n", 65534, u""},
      {"1100\r\nnet\r\npw\r\n", " 8080\r\n", 8080, u""},
      // With network access off the port is not used: nothing to say.
      {"0100\r\nnet\r\npw\r\n", "abc\r\n", kDefaultNetPort, u""},
  };
  for (const auto& c : cases) {
    WriteFile(kWifiFile, c.head + c.port);
    const NetworkSettings link = LoadNetworkSettings();
    EXPECT_EQ(link.NetPort, c.netPort) << c.port;
    // An empty text stands for no problem at all. Comparing whole vectors also catches a second
    // message for the same line.
    EXPECT_EQ(link.problems, c.told.empty() ? std::vector<std::u16string>{} : std::vector{c.told}) << c.port;
  }
  // The responder collects over the whole loop, so one check at the end covers all the cases.
  EXPECT_TRUE(responder.messages.empty()) << "the store only reports";
}

TEST_F(WifiSettingsTest, AFirstLineShorterThanThreeGivesTheDialogDefaults) {
  for (const std::string file : {"", "\r\n", "1", "11\r\nnet\r\npw\r\n8080\r\n"}) {
    WriteFile(kWifiFile, file);
    EXPECT_EQ(ReadBack(), WifiSettings{}) << '"' << file << '"';
  }
  // Three characters are enough. The missing fourth digit reads as 0 and the lines missing at the
  // end read as empty texts.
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
  const WifiSettings back = ReadBack();
  EXPECT_EQ(Shown(back), s);

  const std::string bytes = FileBytes(kWifiFile);
  const std::vector<std::string> lines = Lines(bytes);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(back.storedWifiPassword, lines[2]);
  EXPECT_EQ(back.storedDnsPassword, lines[6]);
  // Enabled 1, security 2, network 1 and addressIsName 0, in that order.
  EXPECT_EQ(lines[0], "1210");
  EXPECT_EQ(lines[3], "50111");
  EXPECT_EQ(lines[4], "10.0.0.7");
  for (int password : {2, 6}) {
    // The prefix tells a protected line from one in clear text. The rest has to be printable
    // ASCII, since a CR, LF or NUL in it would break the line structure.
    EXPECT_TRUE(lines[password].starts_with("KSP1:")) << lines[password];
    for (unsigned char c : lines[password]) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << lines[password];
  }
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  EXPECT_EQ(bytes.find("dns-pass"), std::string::npos);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{kWifiFile}) << "no temporary file left";
  EXPECT_EQ(std::filesystem::status(kWifiFile).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A fresh nonce each time: the same password never gives the same line.
  ASSERT_TRUE(SaveWifiSettings(s));
  // s carries no stored line that could be written back, so this save protects the password again.
  EXPECT_NE(Lines(FileBytes(kWifiFile))[2], lines[2]);

  // The session must read what the dialog saved: network 1 arrives as FixedAddress, and as
  // addressIsName is 0 the address arrives as four bytes.
  const NetworkSettings link = LoadNetworkSettings();
  EXPECT_EQ(link.NetworkEnabled, 1);
  EXPECT_EQ(link.FixedAddress, 1);
  EXPECT_EQ(link.NetPort, 50111);
  EXPECT_EQ(std::to_array(link.RelayAddress), (std::array<uint8_t, 4>{10, 0, 0, 7}));
  EXPECT_EQ(link.RelayExtra, "dns.example");
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(WifiSettingsTest, ClearTextPasswordLinesReadAsEnteredAndAreSavedProtected) {
  // Neither password line has the "KSP1:" prefix, so both are taken as typed.
  WriteFile(kWifiFile, "1100\r\nnet\r\nplain wifi\r\n50111\r\n\r\n\r\nplain dns\r\n");
  const WifiSettings s = ReadBack();
  EXPECT_EQ(s.wifiPassword, "plain wifi");
  EXPECT_EQ(s.dnsPassword, "plain dns");
  ASSERT_TRUE(SaveWifiSettings(s));
  // Both passwords contain "plain", so one search finds either of them left in clear.
  EXPECT_EQ(FileBytes(kWifiFile).find("plain"), std::string::npos);
  EXPECT_EQ(Shown(ReadBack()), s);
}

TEST_F(WifiSettingsTest, PasswordsThisUserCannotOpenReadEmptyAndAreSavedBackAsStored) {
  ASSERT_TRUE(SaveWifiSettings(Saved()));
  const std::string saved = FileBytes(kWifiFile);

  // From here on the key path lies in a folder that does not exist, so neither password line can
  // be opened, while the other lines read as before.
  UseKeyFolder("another user");
  WifiSettings other;
  const WifiReadProblems problems = ReadWifiSettings(other);
  EXPECT_EQ(other.wifiPassword, "");
  EXPECT_EQ(other.dnsPassword, "");
  EXPECT_EQ(other.ssid, "Plant net");
  EXPECT_EQ(other.dnsAddress, "dns.example");
  // The path follows XDG_CONFIG_HOME, so it has to be asked for after UseKeyFolder().
  const std::u16string missing = u"the key file " + ProtectionKeyPath().u16string() + u" does not exist";
  EXPECT_EQ(problems.wifiPassword, missing);
  EXPECT_EQ(problems.dnsPassword, missing);
  // The file itself was read; the trouble is reported for each password on its own.
  EXPECT_EQ(problems.file, u"");

  // Saved without new passwords: both lines exactly as they were, and no
  // key is made for them.
  other.ssid = "Changed";
  // An empty password together with a stored line means "unchanged": the stored line is written as
  // it is and nothing is protected.
  ASSERT_TRUE(SaveWifiSettings(other));
  EXPECT_EQ(Lines(FileBytes(kWifiFile))[2], Lines(saved)[2]);
  EXPECT_EQ(Lines(FileBytes(kWifiFile))[6], Lines(saved)[6]);
  EXPECT_EQ(Lines(FileBytes(kWifiFile))[1], "Changed");
  // UseKeyFolder() only sets the variable, so the folder would exist only if the save had made a
  // key.
  EXPECT_FALSE(std::filesystem::exists(root() / "another user"));
  UseKeyFolder("config");
  // With the first key back, the line that was carried through the other user's save still opens.
  EXPECT_EQ(ReadBack().wifiPassword, "s3cret pw!");
  WriteFile(kWifiFile, saved);

  // Our own key, but a damaged line.
  UseKeyFolder("config");
  std::vector<std::string> lines = Lines(saved);
  // Index 10 lies behind the five characters of "KSP1:", so the line is still recognised as
  // protected and only its content is wrong. Choosing between A and B makes sure that the
  // character really changes.
  lines[2][10] = lines[2][10] == 'A' ? 'B' : 'A';
  std::string damaged;
  for (const std::string& line : lines) damaged += line + "\r\n";
  WriteFile(kWifiFile, damaged);
  WifiSettings mine;
  const WifiReadProblems damagedLine = ReadWifiSettings(mine);
  EXPECT_EQ(mine.wifiPassword, "");
  // One damaged line costs only its own password.
  EXPECT_EQ(mine.dnsPassword, "dns-pass");
  EXPECT_NE(damagedLine.wifiPassword.find(ProtectionKeyPath().u16string()), std::u16string::npos);
  EXPECT_NE(damagedLine.wifiPassword.find(u"damaged"), std::u16string::npos) << damagedLine.wifiPassword.size();
  EXPECT_EQ(damagedLine.dnsPassword, u"");
}

// A link may point anywhere and a FIFO would block the reader: only a
// regular file is read or replaced, and the operator is told.
TEST_F(WifiSettingsTest, ALinkAFifoOrAFolderOfThatNameIsNeitherReadNorReplaced) {
  namespace fs = std::filesystem;
  // Enabled with port 4000, both unlike the defaults, so a reader that followed the link would
  // show in the checks below.
  const std::string elsewhere = "1110\r\nnet\r\n\r\n4000\r\n10.0.0.1\r\n\r\n\r\n";
  // One link leads to an existing file, which a save must not alter, and one to a missing file,
  // which a save must not create.
  const struct {
    const char* type;
    void (*make)();
    std::u16string reason;
  } cases[] = {
      {"link", [] { fs::create_symlink("elsewhere.txt", kWifiFile); }, u"it is a symbolic link"},
      {"link", [] { fs::create_symlink("nowhere.txt", kWifiFile); }, u"it is a symbolic link"},
      {"fifo", [] { ASSERT_EQ(::mkfifo(kWifiFile, 0600), 0); }, u"it is not a regular file"},
      {"folder", [] { fs::create_directory(kWifiFile); }, u"it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    fs::remove(kWifiFile);
    WriteFile("elsewhere.txt", elsewhere);
    c.make();
    // Cleared for each case because the check after the save expects exactly one message. It also
    // shows that the two reads before it report through their results and cause no message box.
    responder.messages.clear();

    const NetworkSettings link = LoadNetworkSettings();
    EXPECT_EQ(link.NetworkEnabled, 0);
    EXPECT_EQ(link.NetPort, kDefaultNetPort);
    EXPECT_EQ(link.problems, std::vector<std::u16string>{u"WifiSettings.txt is not read: " + c.reason + u"."});
    WifiSettings dialog;
    EXPECT_EQ(ReadWifiSettings(dialog).file, u"WifiSettings.txt is not read: " + c.reason + u".");
    EXPECT_EQ(dialog, WifiSettings{});

    EXPECT_FALSE(SaveWifiSettings(Saved()));
    EXPECT_EQ(responder.messages, std::vector<std::u16string>{u"WifiSettings.txt could not be saved: " + c.reason + u"."});
    // The refused save must leave the entry itself as it was, not swap it for a regular file.
    EXPECT_EQ(FileType(kWifiFile), c.type);
    EXPECT_EQ(FileBytes("elsewhere.txt"), elsewhere);
    EXPECT_FALSE(fs::exists("nowhere.txt"));
    fs::remove(kWifiFile);
  }
}

// The temporary file is a new one of the save's own: a name left lying
// there, even a link to another file, is neither written through nor moved.
TEST_F(WifiSettingsTest, TheTemporaryFileIsNeverOneThatWasThere) {
  WriteFile("other.txt", "not yours");
  // Occupies an obvious name for a temporary file with a link. Writing through it would change
  // other.txt, and renaming it would make the settings file a link.
  std::filesystem::create_symlink("other.txt", "WifiSettings.txt.tmp");
  ASSERT_TRUE(SaveWifiSettings(Saved()));
  EXPECT_EQ(FileBytes("other.txt"), "not yours");
  EXPECT_EQ(FileType("WifiSettings.txt.tmp"), "link");
  EXPECT_EQ(FileType(kWifiFile), "file");
  EXPECT_EQ(Shown(ReadBack()), Saved());
  // The planted link is still there and the save has left no temporary file of its own.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{kWifiFile, "WifiSettings.txt.tmp", "other.txt"}));
}

// Each number is held to 0..9 before it is written: 12 becomes 9, -3 becomes 0, 1 stays and 99
// becomes 9. Written in full, 12 would take two places and shift the digits behind it.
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

  // A write that fails part way (here at the file size limit) leaves
  // neither its temporary file nor a damaged file behind.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit drops to 16 bytes. The hard limit stays, as an unprivileged process could
  // not raise it again afterwards.
  const rlimit small{16, limit.rlim_max};
  // SIGXFSZ would end the test program by default; ignored, it lets the write fail with EFBIG,
  // which is the "File too large" below.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after the limit and the signal handler are back, so that
  // output of a failing check does not run into the limit.
  const bool saved = SaveWifiSettings(changed);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(saved);
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_EQ(responder.messages[0], u"WifiSettings.txt could not be saved: File too large.");
  EXPECT_EQ(FileBytes(kWifiFile), old);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{kWifiFile});

  // Texts that would break the seven lines apart.
  for (const std::string& text : {"a\nb"s, "a\rb"s, "a\0b"s}) {
    WifiSettings broken = Saved();
    broken.dnsAddress = text;
    EXPECT_FALSE(SaveWifiSettings(broken));
  }
  // The count runs on through the test: one message from the failed write and three from these
  // texts.
  EXPECT_EQ(responder.messages.size(), 4u);
  EXPECT_EQ(FileBytes(kWifiFile), old);

  // A key file that may not be used: nothing is written in clear instead.
  const std::filesystem::path key = root() / "config" / "kessor-usb" / "protection.key";
  // Shortened to 31 bytes, the key is refused. The save must then fail as a whole, name the key
  // file and leave it as it is.
  std::filesystem::resize_file(key, 31);
  EXPECT_FALSE(SaveWifiSettings(changed));
  ASSERT_EQ(responder.messages.size(), 5u);
  EXPECT_NE(responder.messages[4].find(u"protection.key"), std::u16string::npos);
  EXPECT_EQ(FileBytes(kWifiFile), old);
  EXPECT_EQ(std::filesystem::file_size(key), 31u) << "a refused key is never replaced";

  // Without passwords no key is needed.
  changed.wifiPassword.clear();
  changed.dnsPassword.clear();
  // The shortened key is still in place, so this save succeeds only because an empty password does
  // not call for it.
  EXPECT_TRUE(SaveWifiSettings(changed));
  EXPECT_EQ(ReadBack(), changed);
}

// A character's code is its byte value: U+00E9 becomes 0xE9 and back. U+0100 is the first that
// does not fit, and a single such character, like U+20AC after "net ", rules out the whole text.
TEST(OneByteText, OnlyCharactersUpToFFFitAndRoundTrip) {
  EXPECT_TRUE(FitsOneByte(u""));
  EXPECT_TRUE(FitsOneByte(u"caf\u00E9 \u00FF"));
  EXPECT_FALSE(FitsOneByte(u"\u0100"));
  EXPECT_FALSE(FitsOneByte(u"net \u20AC"));
  EXPECT_EQ(OneByteText(u"caf\u00E9 \u00FF"), "caf\xE9 \xFF");
  EXPECT_EQ(WideText("caf\xE9 \xFF"), u"caf\u00E9 \u00FF");
}

}  // namespace

// The protected form of the password lines and the rules for the user's key.

#include "platform/protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/store/store_fixture.h"

namespace {

using namespace std::string_literals;
using ProtectionTest = StoreTest;

std::string Protected(std::string_view clear) {
  std::string why;
  std::optional<std::string> line = ProtectText(clear, &why);
  EXPECT_TRUE(line.has_value()) << why;
  return line.value_or("");
}

int Mode(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(ProtectionTest, TextsComeBackFromOnePrintableLine) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  for (const std::string& clear : {""s, "a"s, std::string(63, 'p'), everyByte, "KSP1:looks protected"s}) {
    const std::string line = Protected(clear);
    EXPECT_TRUE(line.starts_with(kProtectedMarker)) << line;
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    const UnprotectResult back = UnprotectText(line);
    EXPECT_EQ(back.state, Unprotected::Opened) << line;
    EXPECT_EQ(back.text, clear);
  }
}

TEST_F(ProtectionTest, FirstUseCreatesAPrivateKeyThatLaterUsesKeep) {
  const std::filesystem::path folder = root() / "config" / "kessor-usb";
  ASSERT_EQ(ProtectionKeyPath(), folder / "protection.key");
  ASSERT_FALSE(std::filesystem::exists(folder));

  const std::string first = Protected("pw");
  ASSERT_EQ(std::filesystem::file_size(folder / "protection.key"), 32u);
  EXPECT_EQ(Mode(folder / "protection.key"), 0600);
  EXPECT_EQ(Mode(folder), 0700);
  const std::string key = FileBytes(folder / "protection.key");

  Protected("again");
  EXPECT_EQ(FileBytes(folder / "protection.key"), key);
  EXPECT_EQ(UnprotectText(first).text, "pw");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary left";
}

TEST_F(ProtectionTest, LinesWithoutTheMarkerAreClearText) {
  for (const char* line : {"", "plain", "ksp1:lower case", " KSP1:indented", "KSP1"}) {
    const UnprotectResult result = UnprotectText(line);
    EXPECT_EQ(result.state, Unprotected::NotProtected) << line;
    EXPECT_EQ(result.text, "") << line;
  }
}

TEST_F(ProtectionTest, DamagedLinesAreUnreadable) {
  const std::string good = Protected("secret");
  std::string flipped = good;
  flipped[kProtectedMarker.size() + 30] ^= 0x01;
  for (const std::string& line : {"KSP1:"s, "KSP1:!!!!"s, "KSP1:AAAA"s, flipped, good.substr(0, good.size() - 4),
                                  good + " ", good + "AAAA", good.substr(0, 5) + "=" + good.substr(5)}) {
    const UnprotectResult result = UnprotectText(line);
    EXPECT_EQ(result.state, Unprotected::Unreadable) << line;
    EXPECT_EQ(result.text, "") << line;
  }
}

TEST_F(ProtectionTest, AnotherUsersKeyCannotOpenALine) {
  const std::string line = Protected("secret");

  UseKeyFolder("no key");
  const UnprotectResult noKey = UnprotectText(line);
  EXPECT_EQ(noKey.state, Unprotected::Unreadable);
  EXPECT_EQ(noKey.why, "the key file " + ProtectionKeyPath().string() + " does not exist");
  EXPECT_FALSE(std::filesystem::exists(root() / "no key")) << "reading never creates a key";

  UseKeyFolder("other key");
  Protected("their own");
  const UnprotectResult otherKey = UnprotectText(line);
  EXPECT_EQ(otherKey.state, Unprotected::Unreadable);
  EXPECT_EQ(otherKey.why, "the key file " + ProtectionKeyPath().string() +
                              " cannot open it: it was protected with another key, or the stored line is damaged");
}

TEST_F(ProtectionTest, AKeyFileThatIsNotPrivateAndWholeIsNeitherUsedNorReplaced) {
  namespace fs = std::filesystem;
  const fs::path key = ProtectionKeyPath();
  const struct {
    const char* what;
    void (*spoil)(const fs::path&);
  } cases[] = {
      {"readable by the group", [](const fs::path& p) { fs::permissions(p, fs::perms(0640)); }},
      {"readable by others", [](const fs::path& p) { fs::permissions(p, fs::perms(0604)); }},
      {"short", [](const fs::path& p) { fs::resize_file(p, 31); }},
      {"long", [](const fs::path& p) { fs::resize_file(p, 33); }},
      {"a folder", [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(key.parent_path());
    const std::string line = Protected("secret");
    c.spoil(key);
    const std::string bytes = FileBytes(key);
    const int mode = Mode(key);

    std::string why;
    EXPECT_FALSE(ProtectText("new", &why).has_value()) << c.what;
    EXPECT_NE(why.find(key.string()), std::string::npos) << why;
    const UnprotectResult opened = UnprotectText(line);
    EXPECT_EQ(opened.state, Unprotected::Unreadable) << c.what;
    EXPECT_NE(opened.why.find(key.string()), std::string::npos) << opened.why;
    EXPECT_EQ(FileBytes(key), bytes) << c.what;
    EXPECT_EQ(Mode(key), mode) << c.what;
  }
}

TEST_F(ProtectionTest, ConcurrentFirstUsesAgreeOnOneKey) {
  for (int round = 0; round < 20; ++round) {
    UseKeyFolder("race " + std::to_string(round));
    std::vector<std::string> lines(8);
    std::vector<std::thread> threads;
    for (std::string& line : lines) {
      threads.emplace_back([&line] { line = ProtectText("pw").value_or(""); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& line : lines) EXPECT_EQ(UnprotectText(line).text, "pw") << round;
  }
}

TEST_F(ProtectionTest, WithoutAnAbsoluteXdgConfigHomeTheKeyIsInTheHomeFolder) {
  const char* previous = std::getenv("HOME");
  const std::string previousHome = previous ? previous : "";
  ::setenv("HOME", (root() / "home").c_str(), 1);
  const std::filesystem::path expected = root() / "home" / ".config" / "kessor-usb" / "protection.key";
  for (const char* config : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    if (config) {
      ::setenv("XDG_CONFIG_HOME", config, 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(ProtectionKeyPath(), expected) << (config ? config : "unset");
  }
  const std::string line = Protected("pw");
  EXPECT_EQ(Mode(root() / "home" / ".config"), 0700);
  EXPECT_EQ(Mode(expected), 0600);
  EXPECT_EQ(UnprotectText(line).text, "pw");
  if (previous) {
    ::setenv("HOME", previousHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace

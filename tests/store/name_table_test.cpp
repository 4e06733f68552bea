// DevicesDB.str: the exact image, the whole-file replacement, the rename
// rules, the full table, and every way a file or the table can be out of
// bounds.

#include "store/name_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "tests/store/store_fixture.h"

namespace {

using NameTableTest = StoreTest;

std::string Le32(int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
}

// A field of `units` UTF-16LE units holding the text, zero-filled.
std::string Field(std::u16string_view text, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = i < text.size() ? text[i] : u'\0';
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

std::string Record(std::u16string_view serial, std::u16string_view friendly) {
  return Field(serial, 20) + Field(friendly, 40);
}

std::string Ascii(std::u16string_view text) { return {text.begin(), text.end()}; }

bool Terminated(std::span<const char16_t> field) {
  return std::find(field.begin(), field.end(), u'\0') != field.end();
}

// The table is large; keep it off the stack.
std::unique_ptr<NameTable> Loaded() {
  auto table = std::make_unique<NameTable>();
  LoadNameTable(*table);
  return table;
}

TEST_F(NameTableTest, FirstRunCreatesTheFileThenWritesTheFirstRecordExactly) {
  auto table = Loaded();
  EXPECT_EQ(table->count, 0);
  EXPECT_EQ(FileBytes(kNameFile), std::string(4, '\0'));

  EXPECT_EQ(FindOrAddName(*table, u"A1B2"), 0);
  const std::string text("A\0" "1\0" "B\0" "2\0", 8);
  const std::string expected = std::string("\x01\0\0\0", 4) + text + std::string(32, '\0') + text +
                               std::string(72, '\0');
  ASSERT_EQ(expected.size(), 124u);
  EXPECT_EQ(FileBytes(kNameFile), expected);
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(NameTableTest, AKnownSerialReusesItsRecordAndWritesNothing) {
  auto table = Loaded();
  ASSERT_EQ(FindOrAddName(*table, u"A1B2"), 0);
  ASSERT_EQ(FindOrAddName(*table, u"C3D4"), 1);
  ASSERT_TRUE(SetFriendlyName(*table, 0, u"Pump"));

  WriteFile(kNameFile, "sentinel");
  EXPECT_EQ(FindOrAddName(*table, u"C3D4"), 1);
  EXPECT_EQ(FindOrAddName(*table, u"A1B2"), 0);
  EXPECT_EQ(table->count, 2);
  EXPECT_EQ(FriendlyText(table->records[0]), u"Pump");
  EXPECT_EQ(FileBytes(kNameFile), "sentinel");
}

TEST_F(NameTableTest, SerialNumbersDifferingOnlyInCaseAreTwoRecords) {
  auto table = Loaded();
  EXPECT_EQ(FindOrAddName(*table, u"abc1"), 0);
  EXPECT_EQ(FindOrAddName(*table, u"ABC1"), 1);
  auto again = Loaded();
  ASSERT_EQ(again->count, 2);
  EXPECT_EQ(SerialText(again->records[0]), u"abc1");
  EXPECT_EQ(SerialText(again->records[1]), u"ABC1");
}

TEST_F(NameTableTest, ANameTakenInAnyLetterCaseIsRefusedWithoutSaving) {
  auto table = Loaded();
  for (const char16_t* serial : {u"S1", u"S2", u"S3"}) FindOrAddName(*table, serial);
  ASSERT_TRUE(SetFriendlyName(*table, 0, u"Pump"));
  ASSERT_TRUE(SetFriendlyName(*table, 1, u"Tank"));
  ASSERT_TRUE(SetFriendlyName(*table, 2, u"Ärger"));
  const std::string saved = FileBytes(kNameFile);

  const struct {
    int index;
    std::u16string name;
  } refused[] = {
      {1, u"PUMP"},   // another record's name
      {1, u"pump"},
      {0, u"pUMP"},   // its own name in other letters
      {0, u"Pump"},   // unchanged
      {0, u"äRGER"},  // case beyond ASCII
      {0, u""},
      {3, u"Mixer"},  // no such record
      {-1, u"Mixer"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(SetFriendlyName(*table, c.index, c.name)) << c.index;
  }
  EXPECT_EQ(FriendlyText(table->records[0]), u"Pump");
  EXPECT_EQ(FriendlyText(table->records[1]), u"Tank");
  EXPECT_EQ(FriendlyText(table->records[2]), u"Ärger");
  EXPECT_EQ(FileBytes(kNameFile), saved);

  EXPECT_TRUE(SetFriendlyName(*table, 0, u"Mixer"));
  EXPECT_TRUE(SetFriendlyName(*table, 1, u"A name of more than nineteen"));
  auto again = Loaded();
  EXPECT_EQ(FriendlyText(again->records[0]), u"Mixer");
  EXPECT_EQ(FriendlyText(again->records[1]), u"A name of more than");
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(NameTableTest, LongTextsAreCutToNineteenUnitsWithoutSplittingACharacter) {
  auto table = Loaded();
  EXPECT_EQ(FindOrAddName(*table, u"ABCDEFGHIJKLMNOPQRSTUVWXY"), 0);
  EXPECT_EQ(SerialText(table->records[0]), u"ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(FriendlyText(table->records[0]), u"ABCDEFGHIJKLMNOPQRS");
  // The same instrument again, however it is cut, is the same record.
  EXPECT_EQ(FindOrAddName(*table, u"ABCDEFGHIJKLMNOPQRSTUVWXY"), 0);
  EXPECT_EQ(FindOrAddName(*table, u"ABCDEFGHIJKLMNOPQRS"), 0);

  const std::u16string pairAtTheCut = std::u16string(18, u'a') + u"\U0001F600";
  EXPECT_EQ(FindOrAddName(*table, pairAtTheCut), 1);
  EXPECT_EQ(SerialText(table->records[1]), std::u16string(18, u'a'));
  EXPECT_EQ(FindOrAddName(*table, std::u16string_view(u"S9\0hidden", 9)), 2);
  EXPECT_EQ(SerialText(table->records[2]), u"S9");
}

TEST_F(NameTableTest, AFileLongerThanItsRecordsLoadsAndIsSavedAsItsRecords) {
  // Older versions overwrote the file in place and never shortened it.
  const std::string tail(300, '\xEE');
  WriteFile(kNameFile, Le32(1) + Record(u"S1", u"Pump") + tail);
  auto table = Loaded();
  ASSERT_EQ(table->count, 1);
  EXPECT_EQ(FriendlyText(table->records[0]), u"Pump");

  ASSERT_EQ(FindOrAddName(*table, u"S2"), 1);
  EXPECT_EQ(FileBytes(kNameFile), Le32(2) + Record(u"S1", u"Pump") + Record(u"S2", u"S2"));
  EXPECT_EQ(Loaded()->count, 2);
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(NameTableTest, CraftedFilesLoadInsideTheTable) {
  std::mt19937 random(1234);
  std::string garbage(40000, '\0');
  for (char& c : garbage) c = static_cast<char>(random());

  const struct {
    const char* what;
    std::string bytes;
    int count;
    std::u16string serial0;
    std::u16string friendly0;
  } cases[] = {
      {"empty file", "", 0, u"", u""},
      {"texts without NUL", Le32(1) + Field(std::u16string(20, u'S'), 20) + Field(std::u16string(40, u'F'), 40), 1,
       std::u16string(19, u'S'), std::u16string(39, u'F')},
      {"records beyond the count", Le32(1) + Record(u"S1", u"N1") + Record(u"S2", u"N2"), 1, u"S1", u"N1"},
  };
  for (const auto& c : cases) {
    WriteFile(kNameFile, c.bytes);
    auto table = std::make_unique<NameTable>();
    LoadNameTable(*table);
    EXPECT_EQ(table->count, c.count) << c.what;
    if (c.count > 0) {
      EXPECT_EQ(SerialText(table->records[0]), c.serial0) << c.what;
      EXPECT_EQ(FriendlyText(table->records[0]), c.friendly0) << c.what;
    }
  }
  EXPECT_TRUE(responder.messages.empty());

  // Slots the file does not reach keep what they held; every valid record
  // still ends its texts inside its fields.
  for (const std::string& bytes : {Le32(300) + Record(u"S1", u"N1"), garbage}) {
    WriteFile(kNameFile, bytes);
    auto table = std::make_unique<NameTable>();
    StoreNameText(table->records[1].serial, u"OLD");
    std::fill(std::begin(table->records[2].friendly), std::end(table->records[2].friendly), u'x');
    LoadNameTable(*table);
    ASSERT_GE(table->count, 0);
    ASSERT_LE(table->count, kNameSlots);
    for (int i = 0; i < table->count; ++i) {
      EXPECT_TRUE(Terminated(table->records[i].serial)) << i;
      EXPECT_TRUE(Terminated(table->records[i].friendly)) << i;
    }
    if (bytes.size() < 4 + 2 * 120) {
      EXPECT_EQ(SerialText(table->records[1]), u"OLD");
    }
  }
}

// A count outside 0..255, or fewer bytes than the count needs: the file is
// told as damaged, kept as it is whatever the table does, and the names it
// holds are used for the run.
TEST_F(NameTableTest, ADamagedFileIsToldAndNeverOverwritten) {
  const struct {
    std::string bytes;
    int count;  // records loaded for the run
    std::u16string message;
  } cases[] = {
      {Le32(-1) + Record(u"S1", u"N1"), 0, u"it says -1 records but holds 124 bytes"},
      {Le32(256) + Record(u"S1", u"N1"), 255, u"it says 256 records but holds 124 bytes"},
      {Le32(0x7FFFFFFF), 255, u"it says 2147483647 records but holds 4 bytes"},
      {Le32(3) + Record(u"S1", u"N1") + Record(u"S2", u"N2"), 3, u"it says 3 records but holds 244 bytes"},
      {Le32(1) + Record(u"S1", u"N1").substr(0, 41), 1, u"it says 1 records but holds 45 bytes"},
      {std::string("\x01\0", 2), 0, u"it says 0 records but holds 2 bytes"},
  };
  for (const auto& c : cases) {
    // A good load between the cases: each damage is told anew.
    std::filesystem::remove(kNameFile);
    Loaded();
    responder.messages.clear();

    WriteFile(kNameFile, c.bytes);
    auto table = Loaded();
    ASSERT_EQ(responder.messages.size(), 1u) << Ascii(c.message);
    EXPECT_NE(responder.messages[0].find(u"DevicesDB.str is damaged: " + c.message), std::u16string::npos)
        << Ascii(responder.messages[0]);
    EXPECT_NE(responder.messages[0].find(u"not overwritten"), std::u16string::npos);
    EXPECT_EQ(table->count, c.count) << Ascii(c.message);
    if (c.count > 0 && c.bytes.size() >= 4 + 40) {
      EXPECT_EQ(SerialText(table->records[0]), u"S1") << Ascii(c.message);
    }

    // The table works for the run; the file stays as it was.
    EXPECT_NE(FindOrAddName(*table, u"NEW"), -1);
    EXPECT_TRUE(SetFriendlyName(*table, FindName(*table, u"NEW"), u"Renamed"));
    EXPECT_EQ(FileBytes(kNameFile), c.bytes) << Ascii(c.message);
    LoadNameTable(*table);
    EXPECT_EQ(responder.messages.size(), 1u) << "told once";
  }
}

TEST_F(NameTableTest, AFileThatCannotBeReadIsNeverReplaced) {
  std::filesystem::create_directory(kNameFile);
  auto table = Loaded();
  EXPECT_EQ(table->count, 0);
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_NE(responder.messages[0].find(u"DevicesDB.str is a folder, not a plain file"), std::u16string::npos);
  LoadNameTable(*table);
  EXPECT_EQ(responder.messages.size(), 1u) << "the same failure is told once";

  // The file becomes readable, but the table never saw it: no save may
  // replace it until it is loaded.
  std::filesystem::remove(kNameFile);
  const std::string names = Le32(2) + Record(u"S1", u"Pump") + Record(u"S2", u"Tank");
  WriteFile(kNameFile, names);
  EXPECT_EQ(FindOrAddName(*table, u"S9"), 0);
  EXPECT_EQ(FileBytes(kNameFile), names);

  // Another kind of failure is told again.
  std::filesystem::remove(kNameFile);
  std::filesystem::create_symlink(kNameFile, kNameFile);
  LoadNameTable(*table);
  ASSERT_EQ(responder.messages.size(), 2u);
  EXPECT_NE(responder.messages[1].find(u"DevicesDB.str is a symbolic link"), std::u16string::npos);

  std::filesystem::remove(kNameFile);
  WriteFile(kNameFile, names);
  LoadNameTable(*table);
  ASSERT_EQ(table->count, 2);
  EXPECT_EQ(FriendlyText(table->records[1]), u"Tank");
  EXPECT_EQ(FindOrAddName(*table, u"S9"), 2);
  EXPECT_EQ(Loaded()->count, 3);
  EXPECT_EQ(responder.messages.size(), 2u);
}

TEST_F(NameTableTest, AFileThatCannotBeCreatedIsToldOnceAndNothingIsSaved) {
  std::filesystem::remove(root() / "work");  // the working folder is gone
  auto table = Loaded();
  EXPECT_EQ(table->count, 0);
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_EQ(responder.messages[0],
            u"DevicesDB.str could not be created: No such file or directory. The instrument names are not saved "
            u"until it can be created.");
  EXPECT_EQ(FindOrAddName(*table, u"S1"), 0);
  LoadNameTable(*table);
  EXPECT_EQ(responder.messages.size(), 1u);
}

std::u16string Numbered(int i) {
  std::u16string serial = u"S";
  for (char c : std::to_string(i)) serial += static_cast<char16_t>(c);
  return serial;
}

// Full: the oldest record never renamed gives way, unless it is in use;
// renamed records never do. With every record renamed, the table refuses.
TEST_F(NameTableTest, AFullTableGivesWayWithItsOldestRecordNeverRenamed) {
  auto table = Loaded();
  for (int i = 0; i < kNameSlots; ++i) {
    StoreNameText(table->records[i].serial, Numbered(i));
    StoreNameText(table->records[i].friendly, Numbered(i));
  }
  table->count = kNameSlots;
  ASSERT_TRUE(SaveNameTable(*table));
  ASSERT_TRUE(SetFriendlyName(*table, 0, u"Pump"));  // renamed
  const int inUse[] = {1, 200};                       // the current instrument, one listed

  int removed = -2;
  EXPECT_EQ(FindOrAddName(*table, u"X256", inUse, &removed), kNameSlots - 1);
  EXPECT_EQ(removed, 2);
  auto saved = Loaded();
  ASSERT_EQ(saved->count, kNameSlots);
  EXPECT_EQ(FriendlyText(saved->records[0]), u"Pump");
  EXPECT_EQ(SerialText(saved->records[1]), u"S1");
  EXPECT_EQ(SerialText(saved->records[2]), u"S3");  // the rest moved down
  EXPECT_EQ(SerialText(saved->records[kNameSlots - 1]), u"X256");
  EXPECT_EQ(FindOrAddName(*table, u"S100"), 99);
  EXPECT_TRUE(responder.messages.empty());

  for (int i = 1; i < kNameSlots; ++i) StoreNameText(table->records[i].friendly, u"N" + Numbered(i));
  EXPECT_EQ(FindOrAddName(*table, u"X257", {}, &removed), -1);
  EXPECT_EQ(removed, -1);
  EXPECT_EQ(FindOrAddName(*table, u"X258"), -1);
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_NE(responder.messages[0].find(u"The instrument list is full"), std::u16string::npos);
  EXPECT_NE(responder.messages[0].find(u"X257"), std::u16string::npos);
  EXPECT_EQ(Loaded()->count, kNameSlots);
}

TEST_F(NameTableTest, AForgottenRecordIsRemovedAndTheRestMoveDown) {
  auto table = Loaded();
  for (const char16_t* serial : {u"S1", u"S2", u"S3"}) FindOrAddName(*table, serial);
  ASSERT_TRUE(SetFriendlyName(*table, 2, u"Tank"));
  EXPECT_FALSE(ForgetName(*table, 3));
  EXPECT_FALSE(ForgetName(*table, -1));
  EXPECT_TRUE(ForgetName(*table, 1));
  EXPECT_EQ(FileBytes(kNameFile), Le32(2) + Record(u"S1", u"S1") + Record(u"S3", u"Tank"));
  EXPECT_EQ(FindName(*table, u"S2"), -1);
  EXPECT_EQ(FindName(*table, u"S3"), 1);
}

// Any step of a save that fails leaves the old file whole and nothing
// beside it.
TEST_F(NameTableTest, AFailedSaveLeavesTheOldFileWholeAndNoOtherFile) {
  auto table = Loaded();
  ASSERT_EQ(FindOrAddName(*table, u"S1"), 0);
  const std::string before = FileBytes(kNameFile);

  // Files may not grow past 200 bytes: the next image (244) cannot be written.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int added = FindOrAddName(*table, u"S2");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousSignal);

  EXPECT_EQ(added, 1);
  EXPECT_EQ(table->count, 2) << "the table keeps the change";
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_EQ(responder.messages[0], u"DevicesDB.str could not be saved: File too large.");
  EXPECT_EQ(FileBytes(kNameFile), before);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(".")) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{kNameFile});

  // The next save writes it whole, readable as the umask allows.
  const mode_t mask = ::umask(027);
  EXPECT_TRUE(SaveNameTable(*table));
  ::umask(mask);
  EXPECT_EQ(Loaded()->count, 2);
  EXPECT_EQ(std::filesystem::status(kNameFile).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

// "DevicesDB.str" that is a link is never followed: its target stays as it
// was, whether the link is there at the load or put there before a save.
TEST_F(NameTableTest, ASymbolicLinkIsRefusedAndItsTargetLeftAlone) {
  const std::string names = Le32(1) + Record(u"S1", u"Pump");
  WriteFile("elsewhere", names);
  std::filesystem::create_symlink("elsewhere", kNameFile);
  auto table = Loaded();
  EXPECT_EQ(table->count, 0);
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_NE(responder.messages[0].find(u"DevicesDB.str is a symbolic link, not a plain file"), std::u16string::npos);
  FindOrAddName(*table, u"S9");
  EXPECT_EQ(FileBytes("elsewhere"), names);
  EXPECT_TRUE(std::filesystem::is_symlink(kNameFile));

  std::filesystem::remove(kNameFile);
  table = Loaded();
  std::filesystem::remove(kNameFile);
  std::filesystem::create_symlink("elsewhere", kNameFile);
  EXPECT_FALSE(SaveNameTable(*table));
  ASSERT_EQ(responder.messages.size(), 2u);
  EXPECT_EQ(responder.messages[1], u"DevicesDB.str could not be saved: it is a symbolic link, not a plain file.");
  EXPECT_EQ(FileBytes("elsewhere"), names);
  EXPECT_TRUE(std::filesystem::is_symlink(kNameFile));
}

// A named pipe is not opened at all: a load never waits for a writer.
TEST_F(NameTableTest, ANamedPipeIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(kNameFile, 0644), 0);
  auto load = std::async(std::launch::async, [] { return Loaded(); });
  if (load.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    // Let the load go before failing: a writer opens and closes the pipe.
    ::close(::open(kNameFile, O_WRONLY));
    FAIL() << "the load waited on the pipe";
  }
  EXPECT_EQ(load.get()->count, 0);
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_NE(responder.messages[0].find(u"DevicesDB.str is a named pipe, not a plain file"), std::u16string::npos);
}

}  // namespace

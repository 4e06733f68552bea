// DevicesDB.str: the exact image, the in-place overwrite, the rename rules
// and every way a file or the table can be out of bounds.

#include "store/name_table.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(NameTableTest, SavingOverALongerFileKeepsItsTail) {
  const std::string tail(300, '\xEE');
  WriteFile(kNameFile, Le32(1) + Record(u"S1", u"Pump") + tail);
  auto table = Loaded();
  ASSERT_EQ(table->count, 1);

  ASSERT_EQ(FindOrAddName(*table, u"S2"), 1);
  const std::string bytes = FileBytes(kNameFile);
  ASSERT_EQ(bytes.size(), 4 + 120 + tail.size());
  EXPECT_EQ(bytes.substr(0, 4 + 240), Le32(2) + Record(u"S1", u"Pump") + Record(u"S2", u"S2"));
  EXPECT_EQ(bytes.substr(4 + 240), tail.substr(120));
  EXPECT_EQ(Loaded()->count, 2);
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
      {"huge count", Le32(0x7FFFFFFF) + Record(u"S1", u"N1"), 255, u"S1", u"N1"},
      {"count 256", Le32(256) + Record(u"S1", u"N1"), 255, u"S1", u"N1"},
      {"negative count", Le32(-3) + Record(u"S1", u"N1"), 0, u"", u""},
      {"count cut short", std::string("\x01\0", 2), 0, u"", u""},
      {"record cut in its serial", Le32(1) + Record(u"S123", u"N1").substr(0, 5), 1, u"S12", u""},
      {"record cut in its name", Le32(1) + Record(u"S1", u"N123").substr(0, 41), 1, u"S1", u"N"},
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
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(NameTableTest, AFileThatCannotBeReadIsNeverReplaced) {
  std::filesystem::create_directory(kNameFile);
  auto table = Loaded();
  EXPECT_EQ(table->count, 0);
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_NE(responder.messages[0].find(u"DevicesDB.str could not be read: Is a directory"), std::u16string::npos);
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
  EXPECT_NE(responder.messages[1].find(u"symbolic links"), std::u16string::npos);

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

TEST_F(NameTableTest, TheTwoHundredFiftySixthSerialIsRefusedAndToldOnce) {
  auto table = Loaded();
  for (int i = 0; i < kNameSlots; ++i) {
    std::u16string serial = u"S";
    for (char c : std::to_string(i)) serial += static_cast<char16_t>(c);
    ASSERT_EQ(FindOrAddName(*table, serial), i);
  }
  EXPECT_EQ(FindOrAddName(*table, u"X256"), -1);
  EXPECT_EQ(FindOrAddName(*table, u"X257"), -1);
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_NE(responder.messages[0].find(u"X256"), std::u16string::npos);
  EXPECT_EQ(table->count, kNameSlots);
  EXPECT_EQ(FindOrAddName(*table, u"S100"), 100);
  EXPECT_EQ(FileBytes(kNameFile).size(), kNameImageMax);
  EXPECT_EQ(Loaded()->count, kNameSlots);
}

TEST_F(NameTableTest, AFailedSaveIsToldAndTheTableKeepsTheChange) {
  auto table = Loaded();
  std::filesystem::remove(kNameFile);
  EXPECT_EQ(FindOrAddName(*table, u"S1"), 0);
  EXPECT_EQ(table->count, 1);
  EXPECT_EQ(SerialText(table->records[0]), u"S1");
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_EQ(responder.messages[0], u"DevicesDB.str could not be saved: No such file or directory.");
  EXPECT_FALSE(std::filesystem::exists(kNameFile)) << "a save never creates the file";
}

}  // namespace

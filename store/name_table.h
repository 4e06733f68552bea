#pragma once
// The instrument name table: every serial number ever seen, paired with a
// friendly name, kept in "DevicesDB.str" in the current working directory.
//
// File image, little-endian, no header: the 32-bit signed count, then count
// records of 120 bytes: serial as 20 UTF-16LE units, friendly name as 40,
// each NUL-terminated. Saving overwrites the file in place from offset 0 and
// never shortens it; a longer tail from an older file is ignored on load.
//
// The operations run on the UI thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline constexpr char kNameFile[] = "DevicesDB.str";
inline constexpr int kNameSlots = 255;
inline constexpr std::size_t kSerialUnits = 20;
inline constexpr std::size_t kFriendlyUnits = 40;
// The longest serial number or friendly name the table keeps, in characters;
// everything that names an instrument is cut to it.
inline constexpr std::size_t kNameTextMax = 19;
static_assert(kNameTextMax < kSerialUnits, "a serial number and its NUL fit the field");
inline constexpr std::size_t kNameRecordBytes = 120;
inline constexpr std::size_t kNameCountBytes = 4;
inline constexpr std::size_t kNameImageMax = kNameCountBytes + kNameSlots * kNameRecordBytes;

struct NameRecord {
  char16_t serial[kSerialUnits];
  char16_t friendly[kFriendlyUnits];
};
static_assert(sizeof(NameRecord) == kNameRecordBytes);

struct NameTable {
  int32_t count = 0;  // records 0..count-1 are valid
  NameRecord records[kNameSlots] = {};
};

// The texts up to their NUL.
std::u16string_view SerialText(const NameRecord& record);
std::u16string_view FriendlyText(const NameRecord& record);

// Stores the text, cut at a NUL and to kNameTextMax units, and zeroes the
// rest of the field. For the serial-number function, which changes a record
// in memory.
void StoreNameText(std::span<char16_t> field, std::u16string_view text);

// Replaces the table with the file. A missing file is created holding count
// 0. A file that exists but cannot be read leaves the table empty, is
// reported once for each kind of failure, and is not overwritten by any save
// until a load succeeds.
void LoadNameTable(NameTable& table);

// Overwrites the existing file (never creates it). False, with a message box
// naming the file and the reason, when it cannot; also false, silently,
// while the last load failed.
bool SaveNameTable(const NameTable& table);

// The record index for the serial number (letter case significant), adding
// and saving a record, friendly name = serial number, when it is new. -1 when
// all 255 slots are used: the operator is told once per process.
int FindOrAddName(NameTable& table, std::u16string_view serial);

// Stores and saves the new friendly name unless some record, the renamed one
// included, already has it in any letter case. Empty names and indexes out
// of range change nothing. True when the name was stored.
bool SetFriendlyName(NameTable& table, int index, std::u16string_view name);

// The loader's reading of the file's bytes: the count is taken into 0..255,
// records missing from the bytes keep what the slots held, and every text
// is made to end with a NUL inside its field.
void ParseNameTable(std::span<const uint8_t> bytes, NameTable& table);

// The bytes SaveNameTable writes.
std::vector<uint8_t> NameTableImage(const NameTable& table);

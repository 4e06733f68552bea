#pragma once
// The instrument name table: every serial number ever seen, paired with a
// friendly name, kept in "DevicesDB.str" in the current working directory.
//
// File image, little-endian, no header: the 32-bit signed count, then count
// records of 120 bytes: serial as 20 UTF-16LE units, friendly name as 40,
// each NUL-terminated. A file longer than its records (older versions
// overwrote the file in place and never shortened it) loads as well; the
// tail is ignored. Saving replaces the file as a whole: the image goes to a
// new file in the same folder, which then takes the name.
//
// Records are kept in the order they were added: the lowest index is the
// oldest.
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
// 0. A name that is a symbolic link or anything but a plain file is neither
// opened nor replaced. A file that cannot be read leaves the table empty; a
// damaged one (its count outside 0..255, or fewer bytes than its count
// needs) is loaded as far as it goes, for this run only. Either is reported
// once for each kind of failure, and the file is not overwritten by any
// save until a load succeeds.
void LoadNameTable(NameTable& table);

// Replaces the file with the table's image: written to a new file in the
// same folder, flushed to the disk, then renamed over "DevicesDB.str", so
// that a failure at any step leaves the old file whole (and no new file
// behind). False, with a message box naming the file and the reason, when
// it cannot; also false, silently, while the last load failed.
bool SaveNameTable(const NameTable& table);

// The record index for the serial number (letter case significant); -1 when
// there is none.
int FindName(const NameTable& table, std::u16string_view serial);

// The record index for the serial number, adding and saving a record,
// friendly name = serial number, when it is new. When all 255 slots are
// used, the oldest record never renamed (friendly name still its serial
// number) and not listed in `inUse` gives way: it is removed, the records
// after it move down by one, and `removed` (if given) receives its index.
// -1 when every record was renamed or is in use: the operator is told once
// per process.
int FindOrAddName(NameTable& table, std::u16string_view serial, std::span<const int> inUse = {},
                  int* removed = nullptr);

// Removes record `index`, moving the records after it down by one, and
// saves. False, the table unchanged, when there is no such record or the
// save failed.
bool ForgetName(NameTable& table, int index);

// Stores and saves the new friendly name unless some record, the renamed one
// included, already has it in any letter case. Empty names and indexes out
// of range change nothing. True when the name was stored.
bool SetFriendlyName(NameTable& table, int index, std::u16string_view name);

// The loader's reading of the file's bytes: the count is taken into 0..255,
// records missing from the bytes keep what the slots held, and every text
// is made to end with a NUL inside its field. True when the bytes are a
// whole image: no bytes at all (an empty table), or a count in 0..255 and
// at least the bytes of its records.
bool ParseNameTable(std::span<const uint8_t> bytes, NameTable& table);

// The bytes SaveNameTable writes.
std::vector<uint8_t> NameTableImage(const NameTable& table);

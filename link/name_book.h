#pragma once
// The instrument names of one session: the records "DevicesDB.str" keeps,
// and records for this run only. A relay instrument is listed under a
// run-only record until the operator connects to it or renames it, so that
// peers on the network cannot fill the file with serial numbers; USB
// instruments go into the file when found. Run-only records have indexes
// from kRunOnlyNames on, which no file record reaches.
//
// The book follows its session: whenever a record moves into the file,
// gives way to a new one, is forgotten, or the file is read again, the
// DeviceList entries and CurrentNameIndex that referred to it are changed
// to its new index.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/name_directory.h"
#include "store/name_table.h"

struct InstrumentLink;

inline constexpr int kRunOnlyNames = 1 << 16;
static_assert(kRunOnlyNames > kNameSlots);

class NameBook : public NameDirectory {
 public:
  // `link` may still be under construction: the book only uses it later.
  explicit NameBook(InstrumentLink& link) : link_(link) {}

  // Reads the file again. The file may have changed meanwhile (kessor-cli
  // adds and forgets records): every index in use follows its serial
  // number, to a run-only record when the file no longer has it.
  void Load();

  int FindOrAddName(std::u16string_view serial, bool keep) override;
  int KeepName(int nameIndex) override;
  std::u16string SerialNumber(int nameIndex) const override;
  std::u16string FriendlyName(int nameIndex) const override;

  // The file keeps the record.
  bool Kept(int nameIndex) const { return nameIndex >= 0 && nameIndex < table.count; }
  // The record, kept or run-only; nullptr when there is none.
  NameRecord* Record(int nameIndex);
  const NameRecord* Record(int nameIndex) const;
  // Keeps the record, then SetFriendlyName. False when the name was not
  // stored (taken, empty, or the file has no room for the record).
  bool Rename(int nameIndex, std::u16string_view name);
  // Removes a kept record from the file (saved at once). Instruments still
  // listed under it get a run-only record named by their serial number.
  // False, with nothing changed, when the record is not kept or the file
  // could not be saved.
  bool Forget(int nameIndex);

  NameTable table{};  // the file's records

 private:
  // The indexes DeviceList and CurrentNameIndex refer to.
  std::vector<int> InUse() const;
  // Changes every index in use to what `to` makes of it.
  void Renumber(const std::function<int(int)>& to);
  int AddRunOnly(const NameRecord& record);

  InstrumentLink& link_;
  std::map<int, NameRecord> runOnly_;
  int nextRunOnly_ = kRunOnlyNames;
};

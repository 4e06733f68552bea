/*
 * Keeps two sets of instrument records under one range of index numbers: the file's table by
 * position, and a map of run-only records from kRunOnlyNames up. Removing a table record shifts
 * those after it down by one, so operations that move records finish by passing the session's
 * indexes through Renumber. Callers must go on with the index returned to them, as the one they
 * passed in may no longer be valid.
 */
#include "link/name_book.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "link/instrument_link.h"

namespace {

// The friendly name starts as the serial number read back from the record, so both hold the same
// stored form.
NameRecord RecordOf(std::u16string_view serial) {
  NameRecord record{};
  StoreNameText(record.serial, serial);
  StoreNameText(record.friendly, SerialText(record));
  return record;
}

}  // namespace

std::vector<int> NameBook::InUse() const {
  std::vector<int> inUse;
  for (const DeviceEntry& entry : link_.DeviceList) inUse.push_back(entry.NameIndex);
  if (link_.CurrentNameIndex != -1) inUse.push_back(link_.CurrentNameIndex);
  return inUse;
}

// Each index is mapped once, from its old value; a current index of -1 means no instrument and is
// left alone.
void NameBook::Renumber(const std::function<int(int)>& to) {
  for (DeviceEntry& entry : link_.DeviceList) entry.NameIndex = to(entry.NameIndex);
  if (link_.CurrentNameIndex != -1) link_.CurrentNameIndex = to(link_.CurrentNameIndex);
}

// Run-only records no longer referred to are dropped first: a peer that
// calls back with ever new serial numbers cannot make the book grow.
int NameBook::AddRunOnly(const NameRecord& record) {
  const std::vector<int> inUse = InUse();
  std::erase_if(runOnly_, [&](const auto& item) { return std::find(inUse.begin(), inUse.end(), item.first) == inUse.end(); });
  // Numbers only go up, so a dropped index does not come to mean another instrument.
  const int index = nextRunOnly_++;
  runOnly_[index] = record;
  return index;
}

void NameBook::Load() {
  // Serial numbers are noted before the table is read again, because afterwards the same index may
  // belong to another record.
  std::map<int, std::u16string> serials;
  for (int index : InUse()) {
    if (Kept(index)) serials[index] = SerialText(table.records[index]);
  }
  auto before = std::make_unique<NameTable>(table);
  LoadNameTable(table);
  std::map<int, int> moved;
  for (const auto& [index, serial] : serials) {
    int now = FindName(table, serial);
    if (now == -1) now = AddRunOnly(before->records[index]);
    moved[index] = now;
  }
  // Indexes without an entry in the map, such as run-only ones, stay as they are.
  Renumber([&](int index) {
    auto found = moved.find(index);
    return found == moved.end() ? index : found->second;
  });
}

int NameBook::FindOrAddName(std::u16string_view serial, bool keep) {
  const NameRecord wanted = RecordOf(serial);
  if (int found = FindName(table, SerialText(wanted)); found != -1) return found;
  for (const auto& [index, record] : runOnly_) {
    if (SerialText(record) == SerialText(wanted)) return keep ? KeepName(index) : index;
  }
  if (!keep) return AddRunOnly(wanted);
  int removed = -1;
  const int index = ::FindOrAddName(table, serial, InUse(), &removed);
  // With record 4 removed, index 7 becomes 6, while 65536 is run-only and stays.
  if (removed != -1) Renumber([&](int i) { return i > removed && i < kRunOnlyNames ? i - 1 : i; });
  return index;
}

int NameBook::KeepName(int nameIndex) {
  auto found = runOnly_.find(nameIndex);
  if (found == runOnly_.end()) return nameIndex;
  const NameRecord record = found->second;
  int removed = -1;
  const int index = ::FindOrAddName(table, SerialText(record), InUse(), &removed);
  if (index == -1) return nameIndex;  // the file is full: it stays run-only
  // A name given while it was run-only (the serial-number function) goes along.
  if (FriendlyText(record) != FriendlyText(table.records[index])) {
    StoreNameText(table.records[index].friendly, FriendlyText(record));
    SaveNameTable(table);
  }
  runOnly_.erase(found);
  // Both changes are made in one pass: with record 2 removed and the kept record now at 9, a
  // second pass for the shift would wrongly turn 9 into 8.
  Renumber([&](int i) {
    if (i == nameIndex) return index;
    return removed != -1 && i > removed && i < kRunOnlyNames ? i - 1 : i;
  });
  return index;
}

const NameRecord* NameBook::Record(int nameIndex) const {
  if (Kept(nameIndex)) return &table.records[nameIndex];
  auto found = runOnly_.find(nameIndex);
  return found == runOnly_.end() ? nullptr : &found->second;
}

// Casting const away is sound here because this overload is called on a non-const book.
NameRecord* NameBook::Record(int nameIndex) {
  return const_cast<NameRecord*>(std::as_const(*this).Record(nameIndex));
}

std::u16string NameBook::SerialNumber(int nameIndex) const {
  const NameRecord* record = Record(nameIndex);
  return record ? std::u16string(SerialText(*record)) : std::u16string();
}

std::u16string NameBook::FriendlyName(int nameIndex) const {
  const NameRecord* record = Record(nameIndex);
  return record ? std::u16string(FriendlyText(*record)) : std::u16string();
}

// When the file has no room, KeepName hands back the run-only index, Kept is false and no name is
// set.
bool NameBook::Rename(int nameIndex, std::u16string_view name) {
  const int index = KeepName(nameIndex);
  return Kept(index) && SetFriendlyName(table, index, name);
}

bool NameBook::Forget(int nameIndex) {
  if (!Kept(nameIndex)) return false;
  // Built before the removal, while the index still finds the record, and from the serial number
  // alone, so the friendly name is lost.
  const NameRecord forgotten = RecordOf(SerialText(table.records[nameIndex]));
  if (!ForgetName(table, nameIndex)) return false;
  // The session still holds the old indexes here, so nameIndex can be looked for among them. If it
  // is absent, the -1 below is never handed out.
  const std::vector<int> inUse = InUse();
  const bool listed = std::find(inUse.begin(), inUse.end(), nameIndex) != inUse.end();
  const int runOnly = listed ? AddRunOnly(forgotten) : -1;
  Renumber([&](int i) {
    if (i == nameIndex) return runOnly;
    return i > nameIndex && i < kRunOnlyNames ? i - 1 : i;
  });
  return true;
}

#pragma once
// The instrument name table as the link sees it: serial numbers and friendly
// names by record index. Implemented by NameBook (link/name_book.h), which
// the owner of the session holds.

#include <string>
#include <string_view>

class NameDirectory {
 public:
  virtual ~NameDirectory() = default;
  // The record of a serial number; -1 when none can be had. keep: the file
  // keeps it (added and saved when new); otherwise a serial number the file
  // does not hold gets a record for this run only.
  virtual int FindOrAddName(std::u16string_view serial, bool keep) = 0;
  // Makes the file keep the record: the instrument is being used. Returns
  // its index now; the index it had when the file has no room for it.
  virtual int KeepName(int nameIndex) = 0;
  virtual std::u16string SerialNumber(int nameIndex) const = 0;
  virtual std::u16string FriendlyName(int nameIndex) const = 0;
};


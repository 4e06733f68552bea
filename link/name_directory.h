#pragma once
// The instrument name table as the link sees it: serial numbers and friendly
// names by record index. The main window, which owns the table, implements it.

#include <string>
#include <string_view>

class NameDirectory {
 public:
  virtual ~NameDirectory() = default;
  // The record of a serial number, added (and saved) when new; -1 when it
  // cannot be added.
  virtual int FindOrAddName(std::u16string_view serial) = 0;
  virtual std::u16string SerialNumber(int nameIndex) const = 0;
  virtual std::u16string FriendlyName(int nameIndex) const = 0;
};


#pragma once
// The instrument name table in memory: a new serial number gets the next
// record, named after itself, until the capacity is reached.

#include <string>
#include <string_view>
#include <vector>

#include "link/name_directory.h"

class MemoryNames : public NameDirectory {
 public:
  explicit MemoryNames(size_t capacity = 255) : capacity_(capacity) {}
  // Every record is kept: `keep` is noted for the tests that look at it.
  int FindOrAddName(std::u16string_view serial, bool keep) override {
    lastKeep = keep;
    for (size_t i = 0; i < serials.size(); ++i) {
      if (serials[i] == serial) return static_cast<int>(i);
    }
    if (serials.size() == capacity_) return -1;
    serials.emplace_back(serial);
    friendly.emplace_back(serial);
    return static_cast<int>(serials.size()) - 1;
  }
  int KeepName(int i) override {
    kept.push_back(i);
    return i;
  }
  std::u16string SerialNumber(int i) const override { return serials.at(static_cast<size_t>(i)); }
  std::u16string FriendlyName(int i) const override { return friendly.at(static_cast<size_t>(i)); }

  std::vector<std::u16string> serials;
  std::vector<std::u16string> friendly;
  bool lastKeep = false;
  std::vector<int> kept;  // KeepName's calls, in order

 private:
  size_t capacity_;
};

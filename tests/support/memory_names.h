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
  int FindOrAddName(std::u16string_view serial) override {
    for (size_t i = 0; i < serials.size(); ++i) {
      if (serials[i] == serial) return static_cast<int>(i);
    }
    if (serials.size() == capacity_) return -1;
    serials.emplace_back(serial);
    friendly.emplace_back(serial);
    return static_cast<int>(serials.size()) - 1;
  }
  std::u16string SerialNumber(int i) const override { return serials.at(static_cast<size_t>(i)); }
  std::u16string FriendlyName(int i) const override { return friendly.at(static_cast<size_t>(i)); }

  std::vector<std::u16string> serials;
  std::vector<std::u16string> friendly;

 private:
  size_t capacity_;
};

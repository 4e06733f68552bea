#pragma once
// A serial port whose instrument replies are the fuzzer's bytes: every read
// takes the next bytes of the input, every write is accepted, and the input
// running out is an instrument gone silent.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/serial_io.h"

class MemoryPort : public SerialIo {
 public:
  MemoryPort(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void SetReadTimeouts(ReadTimeouts) override {}
  void Purge() override {}
  PortStatus ClearErrors() override { return {false, static_cast<int>(size_ - used_)}; }
  bool TransmitPriority(uint8_t) override { return true; }
  int Write(const uint8_t*, int count) override { return count; }
  int Read(uint8_t* data, int count) override {
    int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(count, 0)), size_ - used_));
    if (n > 0) std::memcpy(data, data_ + used_, static_cast<size_t>(n));
    used_ += static_cast<size_t>(n);
    return n;
  }
  bool WaitForInput(int) override { return used_ < size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

#pragma once
// How a settings page follows the instrument's lock state. A query without
// an answer is no lock: it leaves the state as it was, and only a second of
// such queries in a row counts as the instrument not answering.

#include <cstdint>

#include "protocol/lock_state.h"

class LockWatch {
 public:
  // Takes what a lock query returned into `state`; true when the silence
  // changes.
  bool Take(int now, uint8_t& state) {
    const bool wasSilent = Silent();
    if (now == kNoAnswer) {
      ++silentPolls_;
    } else {
      silentPolls_ = 0;
      state = static_cast<uint8_t>(now);
    }
    return wasSilent != Silent();
  }
  bool Silent() const { return silentPolls_ >= kSilentPolls; }

 private:
  // A second of polls at 200 ms.
  static constexpr int kSilentPolls = 5;
  int silentPolls_ = 0;
};

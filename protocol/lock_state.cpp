#include "protocol/lock_state.h"

#include "protocol/frames.h"

namespace {
constexpr int kHighestState = 5;
}  // namespace

int DecodeLockState(const uint8_t* reply) {
  if (!reply || reply[0] != kLockQuery) return kNoAnswer;
  int state = reply[1] - '0';
  return state >= 0 && state <= kHighestState ? state : kNoAnswer;
}

// Writing one value parameter, and asking for the lock state.

#include "link/conversations.h"
#include "link/exchanges.h"
#include "protocol/frames.h"
#include "protocol/lock_state.h"

namespace {
constexpr int kLockReply = 3;
}  // namespace

// Character '0' + n is a decimal digit only for n from 0 to 9; n = 3 gives '3'. When the builder
// returns 0, nothing is sent.
bool SendFactor(InstrumentLink& link, int n, const uint8_t field[kValueFieldSize]) {
  if (BuildValueWrite(link.FrameBuffer, static_cast<uint8_t>('0' + n), field) == 0) return false;
  const uint8_t* reply = Transact(link, link.FrameBuffer, 1);
  return reply && reply[0] == kAck;
}

// A null result from Transact goes straight to the decoder.
int ReadLockState(InstrumentLink& link) {
  BuildCommand(link.FrameBuffer, kLockQuery);
  return DecodeLockState(Transact(link, link.FrameBuffer, kLockReply));
}

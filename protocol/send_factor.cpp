/*
 * Sends one value field from the caller's buffer; a null reply counts as not accepted.
 */
#include "protocol/send_factor.h"

#include "link/exchanges.h"
#include "protocol/frames.h"

bool SendFactor(uint8_t* frame, int n, const uint8_t field[kValueFieldSize]) {
  BuildValueWrite(frame, static_cast<uint8_t>('0' + n), field);
  const uint8_t* reply = Transact(frame, 1);
  return reply && reply[0] == kAck;
}

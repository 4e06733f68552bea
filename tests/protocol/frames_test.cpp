// Frame builders and the decoding of the lock-state reply.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "protocol/frames.h"
#include "protocol/lock_state.h"

namespace {

// Silence or a garbled reply tells nothing of the lock: neither locked nor
// unlocked.
TEST(LockStateDecode, MissingOrWrongReplyIsNoAnswer) {
  const uint8_t wrongLead[] = {0x23, '0', kCr};
  const uint8_t wrongState[] = {kLockQuery, '9', kCr};
  // The state digit is returned as its number, so '4' decodes to 4.
  const uint8_t good[] = {kLockQuery, '4', kCr};
  EXPECT_EQ(DecodeLockState(nullptr), kNoAnswer);
  EXPECT_EQ(DecodeLockState(wrongLead), kNoAnswer);
  EXPECT_EQ(DecodeLockState(wrongState), kNoAnswer);
  EXPECT_EQ(DecodeLockState(good), 4);
}

TEST(Frames, BuildersEndInCarriageReturnAndNul) {
  // The buffer is reused without clearing, so the string comparisons depend on each builder
  // writing its own NUL after the carriage return.
  uint8_t frame[64];
  // The value travels as one character counted up from '0': 48 + 63 = 111, 'o'. The returned 4
  // leaves out the NUL.
  EXPECT_EQ(BuildDigitWrite(frame, param::kSensitivity, 63), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame)), "\x14No\r");
  EXPECT_EQ(BuildEndOfWrites(frame), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame)), "\x14m0\r");
  EXPECT_EQ(BuildShowReading(frame, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame)), "!3\r");
  // Here the returned 3 includes the NUL, so the bytes are compared by explicit length.
  EXPECT_EQ(BuildNetworkSerialQuery(frame), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame), 3), std::string("$\r\0", 3));
  EXPECT_EQ(BuildWifiFlags(frame, 1, 1, 0, 0), 6);
  // The literal is split because \xC6 would otherwise take the digits after it as hexadecimal.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame)), "\xC6" "1100\r");
  EXPECT_EQ(BuildSerialNumberWrite(frame, sizeof frame, "A1"), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame)), "\x0C" "A1\r");
  EXPECT_EQ(BuildWifiText(frame, 5, kWifiFirst, "toolong"), 0);  // does not fit
  // There is room, but the embedded NUL makes the builder return 0.
  EXPECT_EQ(BuildWifiText(frame, sizeof frame, kWifiFirst, std::string_view("a\0b", 3)), 0);
}

}  // namespace

// The frame check that the window tests apply to every frame a simulated
// instrument received: the builders' frames pass it, and near misses
// (bytes the tool must never send) do not.
#include <gtest/gtest.h>

#include <string>

#include "protocol/frames.h"
#include "tests/support/protocol_frames.h"

namespace {

using tool_frames::Bytes;
using tool_frames::Kind;

// The builder runs while the arguments are evaluated, so the frame is already written when the
// body copies it. A length of 0 gives an empty Bytes.
Bytes Built(int length, const uint8_t* frame) { return Bytes(frame, frame + length); }

TEST(ToolFrames, EveryBuilderFrameIsAcceptedAsItsKind) {
  uint8_t frame[kMinFrameBuffer];
  // Eight digits, point, sign: the point '4' falls after digit index 4, so 00125000 reads as
  // 00125.000, and the sign '1' makes it -125.
  const uint8_t field[kValueFieldSize] = {'0', '0', '1', '2', '5', '0', '0', '0', '4', '1'};
  // A braced list is evaluated from left to right, so each Built call copies its frame out before
  // the next builder overwrites the shared buffer. The stop code is expected as kRead, like the
  // requests, while start and reset total are kCommand.
  struct Case {
    const char* name;
    Bytes frame;
    Kind kind;
  } cases[] = {
      {"readings", Built(BuildCommand(frame, kReadingsRequest), frame), Kind::kRead},
      {"lock", Built(BuildCommand(frame, kLockQuery), frame), Kind::kRead},
      {"settings", Built(BuildSettingsRequest(frame), frame), Kind::kRead},
      {"acknowledge", Built(BuildAcknowledge(frame), frame), Kind::kRead},
      {"stop code", Built(BuildCommand(frame, kStop), frame), Kind::kRead},
      {"start", Built(BuildCommand(frame, kStartBatch), frame), Kind::kCommand},
      {"reset total", Built(BuildCommand(frame, kResetTotal), frame), Kind::kCommand},
      {"show reading", Built(BuildShowReading(frame, 3), frame), Kind::kShowReading},
      {"sensitivity 63", Built(BuildDigitWrite(frame, param::kSensitivity, 63), frame), Kind::kDigitWrite},
      {"wait time 20", Built(BuildDigitWrite(frame, param::kWaitTime, 20), frame), Kind::kDigitWrite},
      {"value", Built(BuildValueWrite(frame, param::kBatchQuantity, field), frame), Kind::kValueWrite},
      {"end of writes", Built(BuildEndOfWrites(frame), frame), Kind::kEndOfWrites},
      {"probe", Bytes{kProbe}, Kind::kProbe},
  };
  for (const Case& c : cases) {
    const tool_frames::Frame parsed = tool_frames::Parse(c.frame);
    EXPECT_EQ(parsed.kind, c.kind) << c.name << ": " << parsed.fault;
  }
  // Index 10 is the "value" case; a case inserted before it must move this index too.
  EXPECT_EQ(tool_frames::FieldValue(tool_frames::Parse(cases[10].frame).field), -125.0);
}

TEST(ToolFrames, NearMissesAreRejected) {
  // A digit write carries its value as one byte, 0x30 plus the value: 0x70 is 64, one past the 63
  // accepted above, and 0x45 is 21, one past the wait time of 20. Other rows break the field
  // length, the point or sign character, the lead byte or the closing 0D.
  const std::pair<const char*, const char*> cases[] = {
      {"input type beyond reed", "14 32 34 0D"},
      {"sensitivity 64", "14 4E 70 0D"},
      {"decimal places 7", "14 48 37 0D"},
      {"update time 5", "14 44 35 0D"},
      {"wait time 21", "14 43 45 0D"},
      {"analogue mode 7", "14 3F 37 0D"},
      {"alarm side 2", "14 3A 32 0D"},
      {"digit below '0'", "14 48 2F 0D"},
      {"flag F is never written", "14 46 31 0D"},
      {"digit write of a value parameter", "14 4B 31 0D"},
      {"value write of a digit parameter", "14 48 30 30 30 30 30 30 30 30 35 30 0D"},
      {"letters in a value field", "14 4A 41 42 30 30 30 30 30 30 35 30 0D"},
      {"point '8'", "14 4B 39 39 39 39 39 39 39 39 38 30 0D"},
      {"sign '2'", "14 4B 30 30 30 31 30 30 30 30 35 32 0D"},
      {"short value field", "14 4B 30 30 30 31 30 30 35 30 0D"},
      {"end of writes with '1'", "14 6D 31 0D"},
      {"show reading 4", "21 34 0D"},
      {"settings request 'Q'", "20 51 0D"},
      {"no carriage return", "27 0E"},
      {"unknown lead", "30 0D"},
      {"serial-number write", "0C 41 31 0D"},
  };
  for (const auto& [name, hex] : cases) {
    const tool_frames::Frame parsed = tool_frames::Parse(tool_frames::FromHex(hex));
    EXPECT_EQ(parsed.kind, Kind::kInvalid) << name;
    // A rejection must also say why, because the test above prints this text when a good frame
    // fails.
    EXPECT_FALSE(parsed.fault.empty()) << name;
  }
}

}  // namespace

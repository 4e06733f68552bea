#pragma once
// Misbehaviour the instrument can be told to show. A default-constructed
// Faults is a healthy instrument. Command filters name the lead byte of the
// tool's frame (0x65 for the port-search probe); empty means every frame.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

// Which stream part is replaced by garbage.
enum class Garbage {
  kNone,
  kSettings,  // a settings record becomes 0x14 'Z' '0' (a code beyond 'N')
  kValue,     // a value reply carries another parameter's code
  kReadings,  // a reading record starts with 'x'
};

struct Faults {
  // The frame is not acted on and gets no reply.
  bool no_reply = false;
  std::optional<std::uint8_t> no_reply_command{};
  // Only the next N matching frames; then the fault clears itself.
  std::optional<int> no_reply_frames{};
  // Only for this long from the first frame it silences: the first matching
  // frame after that is answered and the fault clears itself. A tool that
  // asks again at once when an answer is late meets silence for as many
  // polls as fit in this time.
  std::optional<std::chrono::milliseconds> no_reply_for{};

  // The first byte of the reply is changed (XOR 0x40).
  bool wrong_first_byte = false;
  std::optional<std::uint8_t> wrong_first_byte_command{};

  // Writes of this parameter code are answered with 0x15 and not stored.
  std::optional<char> refused_code{};

  // Every reply waits this long after its frame has arrived.
  std::chrono::milliseconds reply_delay{0};

  // After this many bytes of a settings or reading stream the instrument
  // falls silent for the rest of that stream (the port stays).
  std::optional<std::size_t> stall_after{};
  // After this many bytes of a stream the pseudo-terminal is closed.
  std::optional<std::size_t> hangup_after{};
  // A frame with this lead byte is not answered: the pseudo-terminal is
  // closed instead, as a cable pulled while the frame goes out.
  std::optional<std::uint8_t> hangup_command{};

  Garbage garbage = Garbage::kNone;
  std::size_t garbage_index = 0;  // which record (or value reply) of the stream, from 0

  // The next frame is answered by this many junk bytes (never 0xA6) before
  // its normal reply; one shot.
  std::size_t flood_bytes = 0;

  // The status record of the reading stream carries this digit instead of
  // the batch's ('0'..'4' are the states; others are out of range).
  std::optional<std::uint8_t> status_digit{};

  // One reading record of the stream carries these ten bytes as its value
  // field, digits or not, instead of the batch's.
  struct OddReading {
    std::uint8_t id;  // '0' rate, '1' total, '3' count, '4' target
    std::array<std::uint8_t, 10> field;
  };
  std::optional<OddReading> odd_reading{};
};

}  // namespace sim

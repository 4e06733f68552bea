#include "tests/support/impostor_replies.h"

#include <algorithm>
#include <array>
#include <utility>

namespace hostile {
namespace {

constexpr std::uint8_t kKeepAlive = 0xBD;  // answered with itself, as a relay unit does
constexpr std::uint8_t kNul = 0x00;        // trails the serial-number query over the network
constexpr std::uint8_t kCr = 0x0D;         // ends every frame from the tool
constexpr std::uint8_t kReadSerial = 0x24;
constexpr std::uint8_t kReadReadings = 0x27;
constexpr std::uint8_t kSerialLead = 0x0C;
constexpr std::size_t kSerialDigits = 8;  // zero-filled after a shorter number
constexpr std::size_t kFrameMax = 64;     // longer without a carriage return: not a frame, dropped

// Reading records: '0', the reading's id, a value field of eight digits,
// the number of decimal places and the sign; the stream ends with 'm' and
// eleven '0'.
constexpr std::uint8_t kRecordLead = '0';
constexpr std::uint8_t kEndLead = 'm';
constexpr std::uint8_t kStatusId = '2';
constexpr std::array<std::uint8_t, 4> kValueIds = {'4', '3', '0', '1'};  // target, count, rate, total
constexpr std::size_t kRecordSize = 12;
constexpr std::uint8_t kPlaces = '2';
constexpr std::uint8_t kPositive = '0';

void MadeUpReadings(std::vector<std::uint8_t>& answer, std::mt19937& random) {
  std::vector<std::uint8_t> status(kRecordSize, '0');
  status[1] = kStatusId;
  answer.insert(answer.end(), status.begin(), status.end());
  std::uniform_int_distribution<int> digit(0, 9);
  for (std::uint8_t id : kValueIds) {
    answer.push_back(kRecordLead);
    answer.push_back(id);
    for (std::size_t d = 0; d < kSerialDigits; ++d) answer.push_back(static_cast<std::uint8_t>('0' + digit(random)));
    answer.push_back(kPlaces);
    answer.push_back(kPositive);
  }
  std::vector<std::uint8_t> end(kRecordSize, '0');
  end[0] = kEndLead;
  answer.insert(answer.end(), end.begin(), end.end());
}

}  // namespace

ImpostorReplies::ImpostorReplies(std::string serial) : serial_(std::move(serial)) {
  serial_.resize(std::min(serial_.size(), kSerialDigits));
}

bool ImpostorReplies::Take(std::uint8_t byte, std::vector<std::uint8_t>& answer, std::mt19937& random) {
  if (frame_.empty() && byte == kKeepAlive) {
    answer.push_back(kKeepAlive);
    return false;
  }
  if (frame_.empty() && byte == kNul) return false;
  frame_.push_back(byte);
  if (byte != kCr) {
    if (frame_.size() > kFrameMax) frame_.clear();
    return false;
  }
  const std::vector<std::uint8_t> frame = std::exchange(frame_, {});
  if (frame == std::vector<std::uint8_t>{kReadReadings, kCr}) MadeUpReadings(answer, random);
  if (frame != std::vector<std::uint8_t>{kReadSerial, kCr}) return false;
  answer.push_back(kSerialLead);
  answer.insert(answer.end(), serial_.begin(), serial_.end());
  answer.resize(answer.size() + kSerialDigits - serial_.size(), 0);
  return true;
}

}  // namespace hostile

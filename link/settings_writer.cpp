/*
 * Plans a group of parameter writes from a settings block, then sends them one frame at a time,
 * each needing a one-byte acknowledgement. PlanWrites copies the values out first, so sending no
 * longer depends on the block. Every frame of a SettingsWriter passes through SendFrame, which
 * keeps the first failure and skips whatever follows, so the closing frame must come last and goes
 * out only after a group without failures.
 */
#include "link/settings_writer.h"

#include "link/exchanges.h"
#include "protocol/codes.h"
#include "protocol/frames.h"

namespace {

// Writes are answered with one byte.
constexpr int kAckReplyLength = 1;

// Over a serial port Transact hands back its cleared buffer when nothing
// came, so a 0 is no answer; the instrument never answers with one.
bool Answered(const uint8_t* reply) { return reply && reply[0] != 0; }

}  // namespace

WriteEnd SendForAcknowledgement(InstrumentLink& link, const uint8_t* frame) {
  const uint8_t* reply = Transact(link, frame, kAckReplyLength);
  if (Answered(reply)) return reply[0] == kAck ? WriteEnd::kDone : WriteEnd::kRefused;
  return InstrumentGone(link) ? WriteEnd::kDisconnected : WriteEnd::kNotAnswering;
}

std::vector<PlannedWrite> PlanWrites(std::span<const uint8_t> codes, const InstrumentSettings& s) {
  std::vector<PlannedWrite> writes;
  for (uint8_t code : codes) {
    const SettingsParameter* p = FindSettingsParameter(code);
    // Skipped codes leave no gap and a code listed twice is written twice.
    if (!p || !IsPresent(*p, s) || !HoldsKnownValue(*p, s)) continue;
    PlannedWrite write;
    write.code = code;
    write.isValue = p->value != nullptr;
    if (write.isValue) write.field = s.*(p->value);
    else write.digit = s.*(p->digit);
    writes.push_back(write);
  }
  return writes;
}

void SettingsWriter::SendFrame(uint8_t code, const uint8_t* frame, int length) {
  // With three writes and the second refused, the third returns here, so code_ still names the
  // second.
  if (Refused()) return;
  code_ = code;
  // The callers' arrays start uninitialised and Transact finds the length by the zero byte, so an
  // unbuilt frame must not reach it.
  if (length <= 0) {
    end_ = WriteEnd::kNotBuilt;
    return;
  }
  end_ = SendForAcknowledgement(link_, frame);
}

void SettingsWriter::Digit(uint8_t code, int value) {
  uint8_t frame[kMinFrameBuffer];
  SendFrame(code, frame, BuildDigitWrite(frame, code, value));
}

void SettingsWriter::Value(uint8_t code, const ValueBytes& field) {
  uint8_t frame[kMinFrameBuffer];
  SendFrame(code, frame, BuildValueWrite(frame, code, field.data()));
}

void SettingsWriter::Send(const PlannedWrite& write) {
  if (write.isValue) return Value(write.code, write.field);
  Digit(write.code, write.digit);
}

void SettingsWriter::Send(const std::vector<PlannedWrite>& writes) {
  for (const PlannedWrite& write : writes) Send(write);
}

void SettingsWriter::Close() {
  uint8_t frame[kMinFrameBuffer];
  SendFrame(param::kStreamEnd, frame, BuildEndOfWrites(frame));
}

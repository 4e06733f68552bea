#include "link/settings_writer.h"

#include "link/conversations.h"
#include "link/exchanges.h"
#include "protocol/codes.h"
#include "protocol/frames.h"

namespace {

// Writes are answered with one byte.
constexpr int kAckReplyLength = 1;

bool Acknowledged(const uint8_t* reply) { return reply && reply[0] == kAck; }

}  // namespace

void SettingsWriter::Digit(uint8_t code, int value) {
  if (Refused()) return;
  uint8_t frame[kMinFrameBuffer];
  BuildDigitWrite(frame, code, value);
  if (!Acknowledged(Transact(link_, frame, kAckReplyLength))) refused_ = code;
}

void SettingsWriter::Value(uint8_t code, const ValueBytes& field) {
  if (Refused()) return;
  if (!SendFactor(link_, code - param::kFirst, field.data())) refused_ = code;
}

void SettingsWriter::Write(const SettingsParameter& p, const InstrumentSettings& s) {
  if (p.value) return Value(p.code, s.*(p.value));
  Digit(p.code, s.*(p.digit));
}

void SettingsWriter::Close() {
  if (Refused()) return;
  uint8_t frame[kMinFrameBuffer];
  BuildEndOfWrites(frame);
  if (!Acknowledged(Transact(link_, frame, kAckReplyLength))) refused_ = param::kStreamEnd;
}

void WritePresent(SettingsWriter& writer, std::span<const uint8_t> codes, const InstrumentSettings& s) {
  for (uint8_t code : codes) {
    const SettingsParameter* p = FindSettingsParameter(code);
    if (p && IsPresent(*p, s)) writer.Write(*p, s);
  }
}

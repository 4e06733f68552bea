// What the instrument does with each frame of the tool.
#include "sim/instrument.h"

#include <algorithm>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kGarbageCode = 'Z';       // beyond the last parameter code 'N'
constexpr std::uint8_t kGarbageRecordLead = 'x';  // neither '0' nor 'm'

// Lengths are compared first, so std::equal stays inside both sequences and a frame with a missing
// or extra byte never matches.
bool Is(const Bytes& frame, std::initializer_list<std::uint8_t> expected) {
  return frame.size() == expected.size() && std::equal(frame.begin(), frame.end(), expected.begin());
}

// The text between the lead byte and CR.
std::string Text(const Bytes& frame) { return {frame.begin() + 1, frame.end() - 1}; }

// The field starts at offset 2, after lead and id; the odd_reading fault in ReadingStream
// overwrites from that same offset.
Bytes ReadingRecord(std::uint8_t id, const Scaled& value) {
  Bytes r{wire::kReadingRecord, id};
  const ValueField f = EncodeReading(value.units, value.places);
  r.insert(r.end(), f.begin(), f.end());
  return r;
}

Bytes StatusRecord(BatchStatus status) {
  Bytes r(wire::kReadingRecordSize, wire::kDigitZero);
  r[0] = wire::kReadingRecord;
  r[1] = wire::kStatusId;
  r[2] = static_cast<std::uint8_t>(wire::kDigitZero + static_cast<int>(status));
  return r;
}

}  // namespace

// Picks the action by the lead byte, so the frame must hold at least one byte. A Reply without
// parts means the tool gets no answer; a frame of the wrong shape ends that way in the cases that
// check for it, before any state changes.
Instrument::Reply Instrument::Dispatch(const Bytes& frame, TimePoint at) {
  using namespace wire;
  const Reply ack{{Bytes{kAck}}};
  const BatchScaling s = Scaling();
  switch (frame.front()) {
    case kProbe:
      return ack;
    case kReadSettings:
      if (Is(frame, {kReadSettings, kSettingsSelector, kCr})) return StartSettings();
      return {};
    case kAck:
      if (Is(frame, {kAck, kCr}) && settings_stream_.active) return ContinueSettings();
      return {};
    case kStop:
      if (Is(frame, {kStop, kCr})) return StopCode(at);
      return {};
    case kReadReadings:
      if (Is(frame, {kReadReadings, kCr})) return ReadingStream(at);
      return {};
    case kLockQuery:
      if (Is(frame, {kLockQuery, kCr})) return {{LockReply(at)}};
      return {};
    case kSerialQuery:
      if (Is(frame, {kSerialQuery, kCr})) return {{SerialReply()}};
      return {};
    case kSerialNumber:
      // Longer text is cut here because SerialReply copies the number into a buffer of fixed size.
      config_.serial_number = Text(frame).substr(0, kSerialMaxLength);
      return ack;
    case kParameter: {
      Bytes r = WriteParameter(frame, at);
      // An empty result has to become a Reply without parts; wrapping it would give a Reply
      // holding one empty part.
      if (r.empty()) return {};
      return {{std::move(r)}};
    }
    case kShowReading:
      // Only the length is checked: the frame is acknowledged and changes no state.
      return frame.size() == 3 ? ack : Reply{};
    case kStartBatch:
    case kStopBatch:
    case kResetBatch:
    case kResetTotal:
    case kClose:
      if (frame.size() != 2) return {};
      if (frame.front() == kStartBatch) model_.Start(s, at);
      if (frame.front() == kStopBatch) model_.Stop(s, at);
      if (frame.front() == kResetBatch) model_.Reset(s, at);
      if (frame.front() == kResetTotal) model_.ResetTotal(s, at);
      return ack;
    default:
      if (frame.front() >= kWifiFirst && frame.front() <= kWifiLast) {
        wifi_[frame.front()] = Text(frame);
        return ack;
      }
      return {};
  }
}

// --- settings stream: 0x20 'P' CR, then each record is fetched by an ack;
// a value parameter's record is followed, on the next ack, by its value.

Instrument::Reply Instrument::StartSettings() {
  // A fresh state lets a second request in mid-stream start over at the first record. The codes
  // are a copy, so the order and number of records stay fixed until the stream ends.
  settings_stream_ = SettingsStream{};
  settings_stream_.active = true;
  settings_stream_.codes = settings_.PresentInStreamOrder();
  BeginStream();
  return SettingsRecord(0);
}

// Each ack fetches one reply. With a value parameter followed by a digit parameter, StartSettings
// sends the first record, then the acks fetch its value, the second record and the end record; the
// fourth ack gets no answer and closes the stream.
Instrument::Reply Instrument::ContinueSettings() {
  SettingsStream& st = settings_stream_;
  if (st.end_sent) {  // the ack of the end record closes the stream
    st.active = false;
    return {};
  }
  if (stream_silent_) return {};
  if (!st.value_due) return SettingsRecord(st.next);

  st.value_due = false;
  // SettingsRecord has already moved next past the record just sent, so its code is one place
  // back.
  const char code = st.codes[st.next - 1];
  Bytes r{static_cast<std::uint8_t>(code)};
  // values counts value replies only: index 0 hits the first value parameter however many digit
  // records went before it. The code is raised by one and the field stays intact.
  if (faults_.garbage == Garbage::kValue && st.values == faults_.garbage_index) ++r[0];
  ++st.values;
  const ValueField& f = settings_.Field(code);
  r.insert(r.end(), f.begin(), f.end());
  Reply reply{{std::move(r)}};
  LimitStream(reply);
  return reply;
}

// An index past the last code yields the end record, so an instrument with no parameter present
// answers the request with the end record at once. The third byte stays at zero digit for value
// parameters and for the end.
Instrument::Reply Instrument::SettingsRecord(std::size_t index) {
  SettingsStream& st = settings_stream_;
  Bytes r{wire::kParameter, 0, wire::kDigitZero};
  if (index >= st.codes.size()) {
    r[1] = config_.end_with_p ? wire::kGroupEndAlt : wire::kGroupEnd;
    st.end_sent = true;
  } else {
    const char code = st.codes[index];
    const ParamKind kind = FindParameter(code)->kind;
    r[1] = static_cast<std::uint8_t>(code);
    if (kind != ParamKind::kValue) r[2] = static_cast<std::uint8_t>(wire::kDigitZero + settings_.Digit(code));
    st.value_due = kind == ParamKind::kValue;
    st.next = index + 1;
    // value_due and next are already set from the real code, so a garbled record is still followed
    // by its value and the stream keeps its order.
    if (faults_.garbage == Garbage::kSettings && st.records == faults_.garbage_index) {
      r[1] = kGarbageCode;
      r[2] = wire::kDigitZero;
    }
  }
  ++st.records;
  Reply reply{{std::move(r)}};
  LimitStream(reply);
  return reply;
}

// --- reading stream: sent back to back, the tool only reads.

// The operator of restart_after_s: the next batch begins that long after a
// reading stream first showed End.
void Instrument::RestartIfDue(TimePoint at) {
  if (!config_.restart_after_s) return;
  const BatchScaling scaling = Scaling();
  if (model_.Read(scaling, at).status != BatchStatus::kEnd) {
    ended_seen_.reset();
    return;
  }
  // The wait is measured from one reading to a later one, and nothing restarts between readings.
  // With 5 seconds, End first seen at t=10 still shows at t=14, and a reading at t=15 starts the
  // next batch. With 0 the first reading at End restarts it.
  if (!ended_seen_) ended_seen_ = at;
  if (at - *ended_seen_ >= std::chrono::duration<double>(*config_.restart_after_s)) {
    model_.Start(scaling, at);
    ended_seen_.reset();
  }
}

Instrument::Reply Instrument::ReadingStream(TimePoint at) {
  BeginStream();
  // Must come before Read, so that a batch restarted now is the one this stream reports.
  RestartIfDue(at);
  const BatchReadings r = model_.Read(Scaling(), at);
  Reply reply;
  reply.reading_stream = true;
  reply.parts.push_back(StatusRecord(r.status));
  if (faults_.status_digit) reply.parts.back()[2] = *faults_.status_digit;
  reply.parts.push_back(ReadingRecord(wire::kTargetId, r.target));
  reply.parts.push_back(ReadingRecord(wire::kCountId, r.count));
  if (config_.rate_reading) reply.parts.push_back(ReadingRecord(wire::kRateId, r.rate));
  if (config_.total_reading) reply.parts.push_back(ReadingRecord(wire::kTotalId, r.total));
  Bytes end(wire::kReadingRecordSize, wire::kDigitZero);
  end[0] = wire::kReadingsEnd;
  reply.parts.push_back(std::move(end));

  if (faults_.odd_reading) {
    for (Bytes& record : reply.parts)
      if (record.size() == wire::kReadingRecordSize && record[0] == wire::kReadingRecord &&
          record[1] == faults_.odd_reading->id)
        std::copy(faults_.odd_reading->field.begin(), faults_.odd_reading->field.end(), record.begin() + 2);
  }
  // The index counts parts: 0 status, 1 target, 2 count, then rate and total if configured, then
  // the end record. With both on, 5 is the end record and 6 or more leaves the stream as it is.
  // Running after odd_reading, this fault wins when both hit one record.
  if (faults_.garbage == Garbage::kReadings && faults_.garbage_index < reply.parts.size()) {
    Bytes& g = reply.parts[faults_.garbage_index];
    std::fill(g.begin(), g.end(), wire::kDigitZero);
    g[0] = kGarbageRecordLead;
  }
  LimitStream(reply);
  return reply;
}

// The stop code ends the settings stream, or cuts the rest of a reading
// stream that is still on its way out.
Instrument::Reply Instrument::StopCode(TimePoint at) {
  settings_stream_.active = false;
  const Bytes cut = queue_.DropReadingStream();
  // Consume hands back completed chunks only, so the sent part of a half-written record is logged
  // here.
  if (!cut.empty() && log_) log_->Add(name_, "tx", cut, at);
  return {};
}

// Empty means no answer, for a short frame or an unknown code; kRefused means a known parameter
// whose write is not accepted, and then nothing is stored.
Bytes Instrument::WriteParameter(const Bytes& frame, TimePoint at) {
  using namespace wire;
  if (frame.size() < kDigitWriteSize) return {};
  const char code = static_cast<char>(frame[1]);
  if (Is(frame, {kParameter, kGroupEnd, kDigitZero, kCr})) return {kAck};
  const ParamInfo* param = FindParameter(code);
  if (param == nullptr) return {};
  if (faults_.refused_code == code) return {kRefused};

  if (param->kind == ParamKind::kValue) {
    if (frame.size() != kValueWriteSize) return {kRefused};
    ValueField f;
    std::copy_n(frame.begin() + 2, kFieldSize, f.begin());
    if (!DecodeSetting(f)) return {kRefused};
    model_.Advance(Scaling(), at);  // the time before the write counts under the old value
    settings_.SetField(code, f);
    return {kAck};
  }
  if (frame.size() != kDigitWriteSize || frame[2] < kDigitZero) return {kRefused};
  const int digit = frame[2] - kDigitZero;
  model_.Advance(Scaling(), at);
  // A flag keeps 0 or 1 only: a written 7 is stored as 1. Other digit parameters keep the digit as
  // sent.
  settings_.SetDigit(code, param->kind == ParamKind::kFlag ? (digit != 0 ? 1 : 0) : digit);
  return {kAck};
}

Bytes Instrument::LockReply(TimePoint at) {
  int state = config_.lock_state;
  // A running batch only changes the unlocked state; a configured 3 is reported as 3 with or
  // without a batch.
  if (state == 0 && model_.Running(Scaling(), at)) state = 1;  // batch in progress
  const std::uint8_t lead = config_.lock_bad_lead ? wire::kLockQuery + 1 : wire::kLockQuery;
  return {lead, static_cast<std::uint8_t>(wire::kDigitZero + state), wire::kCr};
}

Bytes Instrument::SerialReply() const {
  Bytes r(wire::kSerialReplySize, 0);
  r[0] = wire::kSerialNumber;
  std::copy(config_.serial_number.begin(), config_.serial_number.end(), r.begin() + 1);
  return r;
}

}  // namespace sim

/*
 * Joins received bytes into frames, answers them and holds the replies until they are due,
 * applying the configured faults on the way. Receive feeds ReceiveByte, which hands whole frames
 * to HandleFrame; that queues the reply from Dispatch for the carrier to fetch with CopyDueOutput
 * and ConsumeOutput. The control calls change the same settings, batch model and faults, so both
 * sides take one mutex. Scaling and the frame-handling steps do not lock and expect the mutex to
 * be held.
 */
#include "sim/instrument.h"

#include <algorithm>
#include <stdexcept>

namespace sim {
namespace {

// A frame without CR for this long is line noise; drop it.
constexpr std::size_t kMaxFrameSize = 256;
constexpr std::uint8_t kWrongByteMask = 0x40;
// Flood junk: printable ASCII, never the acknowledgement byte.
constexpr std::uint8_t kJunkFirst = 0x20;
constexpr std::uint8_t kJunkLast = 0x7E;

bool Matches(const std::optional<std::uint8_t>& filter, std::uint8_t command) {
  return !filter || *filter == command;
}

}  // namespace

Instrument::Instrument(InstrumentConfig config, TimePoint start, std::shared_ptr<FrameLog> log, std::string name)
    : name_(std::move(name)),
      log_(std::move(log)),
      config_(std::move(config)),
      faults_(config_.faults),
      settings_(config_.store ? *config_.store : SettingsStore(config_.present_codes)),
      model_(config_.frequency_hz, start) {
  for (const auto& [code, text] : config_.settings)
    if (!settings_.SetFromText(code, text))
      throw std::invalid_argument(std::string("bad setting ") + code + "=" + text);
  for (const auto& [code, field] : config_.fields) {
    const ParamInfo* param = FindParameter(code);
    if (param == nullptr || param->kind != ParamKind::kValue)
      throw std::invalid_argument(std::string("not a value parameter: ") + code);
    settings_.SetField(code, field);
  }
  if (config_.serial_number.size() > wire::kSerialMaxLength) config_.serial_number.resize(wire::kSerialMaxLength);
  // Comes last because the scaling must see the settings stored by both loops.
  if (config_.batch_running) model_.Start(BatchScaling::From(settings_), start);
}

// --- carrier side

void Instrument::Receive(std::span<const std::uint8_t> bytes, TimePoint at) {
  std::lock_guard lock(mutex_);
  for (std::uint8_t b : bytes) {
    // Tested for each byte, since an earlier frame in the same span may have set it.
    if (hangup_pending_) return;  // the channel is about to close
    ReceiveByte(b, at);
  }
}

void Instrument::ReceiveByte(std::uint8_t byte, TimePoint at) {
  if (frame_.empty()) {
    // Only between frames is this byte a whole frame without CR; inside a frame it is data.
    if (byte == wire::kProbe) {
      HandleFrame(Bytes{byte}, at);
      return;
    }
    if (byte == wire::kNul || byte == wire::kKeepAlive) return;
  }
  // Added before the size is tested: the address fills sizes 2 to 5, so a CR can end that frame
  // from its sixth byte on.
  frame_.push_back(byte);
  // The remote-address frame carries four raw address bytes, any of which may be CR.
  const bool in_address = frame_.front() == wire::kWifiRemoteAddress && frame_.size() <= 1 + wire::kIpv4Size;
  if (byte == wire::kCr && !in_address) {
    const Bytes frame = std::move(frame_);
    frame_.clear();
    HandleFrame(frame, at);
  } else if (frame_.size() > kMaxFrameSize) {
    frame_.clear();
  }
}

// Uses up the fault's state, so it must run once per frame. With no_reply_for at 500 ms and the
// first silenced frame at 1000, one at 1499 is ignored and one at 1500 is answered.
bool Instrument::TakeNoReply(std::uint8_t command, TimePoint at) {
  if (!faults_.no_reply || !Matches(faults_.no_reply_command, command)) return false;
  if (faults_.no_reply_for) {
    if (!silent_since_) silent_since_ = at;
    if (at - *silent_since_ >= *faults_.no_reply_for) {
      faults_.no_reply = false;
      faults_.no_reply_for.reset();
      silent_since_.reset();
      return false;
    }
  }
  // With a count of 2, the second frame clears the fault but is itself still silenced. A count of
  // 0 also silences one frame.
  if (faults_.no_reply_frames && --*faults_.no_reply_frames <= 0) {
    faults_.no_reply = false;
    faults_.no_reply_frames.reset();
  }
  return true;
}

void Instrument::HandleFrame(const Bytes& frame, TimePoint at) {
  if (log_) log_->Add(name_, "rx", frame, at);
  const std::uint8_t command = frame.front();
  // A frame the instrument does not hear leaves every state as it was.
  if (TakeNoReply(command, at)) return;
  // An empty optional equals no byte, so an unset filter here means no frame, unlike in Matches.
  if (faults_.hangup_command == command) {
    hangup_pending_ = true;
    hangup_in_place_of_reply_ = true;
    return;
  }

  const bool stream_code = frame.size() == 2 && (command == wire::kAck || command == wire::kStop);
  // Any frame but a two-byte acknowledgement or stop abandons the settings stream. Frames dropped
  // above do not get this far and leave it active.
  if (!stream_code) settings_stream_.active = false;

  Reply reply = Dispatch(frame, at);
  if (!reply.parts.empty() && faults_.wrong_first_byte && Matches(faults_.wrong_first_byte_command, command))
    reply.parts.front().front() ^= kWrongByteMask;
  if (faults_.flood_bytes > 0) {
    Bytes junk(faults_.flood_bytes);
    for (std::size_t i = 0; i < junk.size(); ++i)
      junk[i] = static_cast<std::uint8_t>(kJunkFirst + i % (kJunkLast - kJunkFirst + 1));
    // Due at the same time as the reply, so it has to be pushed first.
    queue_.Push({at + faults_.reply_delay, std::move(junk)});
    faults_.flood_bytes = 0;
  }
  for (Bytes& part : reply.parts)
    queue_.Push({at + faults_.reply_delay, std::move(part), reply.reading_stream});
}

void Instrument::BeginStream() {
  // The byte count runs across the replies of one stream; left standing, it would cut the next
  // stream short.
  stream_bytes_ = 0;
  stream_silent_ = false;
}

// Applies a stall or hang-up fault to the bytes of a stream reply.
void Instrument::LimitStream(Reply& reply) {
  const auto& stall = faults_.stall_after;
  const auto& hangup = faults_.hangup_after;
  // With both limits set the smaller one applies, and a tie hangs up.
  const bool hangs_up = hangup && (!stall || *hangup <= *stall);
  const std::optional<std::size_t> limit = hangs_up ? hangup : stall;
  std::vector<Bytes> kept;
  for (Bytes& part : reply.parts) {
    if (stream_silent_) break;
    if (limit) {
      const std::size_t room = *limit > stream_bytes_ ? *limit - stream_bytes_ : 0;
      // With a limit of 25 and parts of 12 bytes, two pass and the third is cut to 1. A part that
      // exactly fills the limit also ends the stream, without waiting for another.
      if (part.size() >= room) {
        part.resize(room);
        stream_bytes_ += room;
        if (!part.empty()) kept.push_back(std::move(part));
        stream_silent_ = true;
        hangup_pending_ = hangs_up;
        break;
      }
    }
    stream_bytes_ += part.size();
    kept.push_back(std::move(part));
  }
  reply.parts = std::move(kept);
}

// Only copies; the bytes stay queued until ConsumeOutput is told how many went out.
std::size_t Instrument::CopyDueOutput(TimePoint now, std::span<std::uint8_t> out) const {
  std::lock_guard lock(mutex_);
  return queue_.CopyDue(now, out);
}

void Instrument::ConsumeOutput(std::size_t n, TimePoint now) {
  std::lock_guard lock(mutex_);
  for (const Bytes& sent : queue_.Consume(n))
    if (log_) log_->Add(name_, "tx", sent, now);
}

std::optional<TimePoint> Instrument::NextOutputTime() const {
  std::lock_guard lock(mutex_);
  return queue_.NextDue();
}

bool Instrument::HangUpDue() const {
  std::lock_guard lock(mutex_);
  // Waits for the queue to empty, so bytes from before the cut still go out.
  return hangup_pending_ && queue_.Empty();
}

bool Instrument::HangUpInPlaceOfReply() const {
  std::lock_guard lock(mutex_);
  return hangup_in_place_of_reply_;
}

void Instrument::ChannelClosed() {
  std::lock_guard lock(mutex_);
  queue_.Clear();
  hangup_pending_ = false;
  hangup_in_place_of_reply_ = false;
}

bool Instrument::BetweenFrames() const {
  std::lock_guard lock(mutex_);
  return frame_.empty();
}

// --- control side

BatchScaling Instrument::Scaling() const { return BatchScaling::From(settings_); }

void Instrument::SetFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  // A new timed silence is measured from its own first frame.
  silent_since_.reset();
}

// Gives the live state: faults that have run out appear cleared, and no_reply_frames holds what is
// left.
Faults Instrument::GetFaults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void Instrument::SetFrequency(double hz, TimePoint now) {
  std::lock_guard lock(mutex_);
  model_.SetFrequency(hz, Scaling(), now);
}

void Instrument::SetLock(int state, bool bad_lead) {
  std::lock_guard lock(mutex_);
  config_.lock_state = state;
  config_.lock_bad_lead = bad_lead;
}

void Instrument::SetReadingsShown(bool rate, bool total) {
  std::lock_guard lock(mutex_);
  config_.rate_reading = rate;
  config_.total_reading = total;
}

void Instrument::SetPresent(std::string_view codes) {
  std::lock_guard lock(mutex_);
  settings_.SetPresent(codes);
}

void Instrument::SetEndWithP(bool end_with_p) {
  std::lock_guard lock(mutex_);
  config_.end_with_p = end_with_p;
}

bool Instrument::SetSetting(char code, std::string_view text, TimePoint now) {
  std::lock_guard lock(mutex_);
  // Settles the batch under the old settings first. At 10 Hz, one unit per pulse and a quantity of
  // 100, raising it to 200 after 12 unread seconds finds the batch ended at 100; otherwise it
  // would run on at 120.
  model_.Advance(Scaling(), now);
  return settings_.SetFromText(code, text);
}

bool Instrument::SetField(char code, const ValueField& field, TimePoint now) {
  const ParamInfo* param = FindParameter(code);
  if (param == nullptr || param->kind != ParamKind::kValue) return false;
  std::lock_guard lock(mutex_);
  model_.Advance(Scaling(), now);
  settings_.SetField(code, field);
  return true;
}

SettingsStore Instrument::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::string Instrument::SerialNumber() const {
  std::lock_guard lock(mutex_);
  return config_.serial_number;
}

std::map<std::uint8_t, std::string> Instrument::WifiTexts() const {
  std::lock_guard lock(mutex_);
  return wifi_;
}

// Not const, because reading advances the model and can itself end the batch.
BatchReadings Instrument::Readings(TimePoint now) {
  std::lock_guard lock(mutex_);
  return model_.Read(Scaling(), now);
}

}  // namespace sim

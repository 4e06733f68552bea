#pragma once
// One simulated instrument: bytes in, replies out, nothing else. It does not
// know what carries its bytes (pseudo-terminal, socket, a test); the carrier
// feeds received bytes with the time they arrived, takes the reply bytes
// that are due and says how many it wrote. All members are thread-safe, so a
// test can change faults or read settings while a carrier thread serves.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/batch_model.h"
#include "sim/faults.h"
#include "sim/frame_log.h"
#include "sim/instrument_config.h"
#include "sim/output_queue.h"
#include "sim/settings_store.h"

namespace sim {

class Instrument {
 public:
  // Throws std::invalid_argument when the configuration names an unknown
  // parameter or a setting text that does not suit it.
  Instrument(InstrumentConfig config, TimePoint start, std::shared_ptr<FrameLog> log = nullptr,
             std::string name = "#1");

  // --- carrier side
  void Receive(std::span<const std::uint8_t> bytes, TimePoint at);
  // Copies reply bytes due by `now` (at most out.size()) without taking them.
  std::size_t CopyDueOutput(TimePoint now, std::span<std::uint8_t> out) const;
  // The first n of those bytes have been written at `now`.
  void ConsumeOutput(std::size_t n, TimePoint now);
  // When the first unsent reply byte may go; empty when nothing is queued.
  std::optional<TimePoint> NextOutputTime() const;
  // The hang-up fault has fired and every byte before it has been written:
  // the carrier is to close the channel.
  bool HangUpDue() const;
  // The hang-up came in place of a frame's reply: the tool had taken every
  // earlier reply before it sent the frame, so nothing is left to read.
  bool HangUpInPlaceOfReply() const;
  // The channel to the tool has closed and another may open (a relay unit's
  // connection): replies not yet written are lost, and a hang-up fault that
  // fired has done its work.
  void ChannelClosed();
  // No frame has begun since the last one ended: a byte now would lead a new one.
  bool BetweenFrames() const;

  // --- control side
  void SetFaults(const Faults& faults);
  Faults GetFaults() const;
  void SetFrequency(double hz, TimePoint now);
  void SetLock(int state, bool bad_lead = false);
  void SetReadingsShown(bool rate, bool total);
  void SetPresent(std::string_view codes);  // throws std::invalid_argument
  void SetEndWithP(bool end_with_p);
  bool SetSetting(char code, std::string_view text, TimePoint now);
  // Stores a value parameter's ten bytes as they are, digits or not, so the
  // settings stream reports them unchanged. False for a code that is not a
  // value parameter.
  bool SetField(char code, const ValueField& field, TimePoint now);

  SettingsStore Settings() const;
  std::string SerialNumber() const;
  // Text of each Wi-Fi frame received, by lead byte (0xC0..0xC6).
  std::map<std::uint8_t, std::string> WifiTexts() const;
  BatchReadings Readings(TimePoint now);
  const std::string& Name() const { return name_; }

 private:
  using Bytes = std::vector<std::uint8_t>;
  struct Reply {
    std::vector<Bytes> parts;  // each part is one log line and one queue chunk
    bool reading_stream = false;
  };
  struct SettingsStream {
    bool active = false;
    std::vector<char> codes;
    std::size_t next = 0;     // next record to send
    bool value_due = false;   // the record just sent was a value parameter
    bool end_sent = false;
    std::size_t records = 0;  // records sent in this stream
    std::size_t values = 0;   // value replies sent in this stream
  };

  // instrument.cpp: framing, faults, queueing
  void ReceiveByte(std::uint8_t byte, TimePoint at);
  void HandleFrame(const Bytes& frame, TimePoint at);
  bool TakeNoReply(std::uint8_t command, TimePoint at);
  void LimitStream(Reply& reply);
  void BeginStream();
  BatchScaling Scaling() const;

  // instrument_commands.cpp: what each frame does
  Reply Dispatch(const Bytes& frame, TimePoint at);
  Reply StartSettings();
  Reply ContinueSettings();
  Reply SettingsRecord(std::size_t index);
  Reply ReadingStream(TimePoint at);
  void RestartIfDue(TimePoint at);
  Reply StopCode(TimePoint at);
  Bytes WriteParameter(const Bytes& frame, TimePoint at);
  Bytes LockReply(TimePoint at);
  Bytes SerialReply() const;

  mutable std::mutex mutex_;
  const std::string name_;
  const std::shared_ptr<FrameLog> log_;
  InstrumentConfig config_;
  Faults faults_;
  SettingsStore settings_;
  BatchModel model_;
  std::map<std::uint8_t, std::string> wifi_;

  Bytes frame_;
  SettingsStream settings_stream_;
  std::size_t stream_bytes_ = 0;  // bytes of the current stream handed to the queue
  bool stream_silent_ = false;    // a stall or hang-up has cut the current stream
  bool hangup_pending_ = false;
  bool hangup_in_place_of_reply_ = false;
  std::optional<TimePoint> silent_since_;  // the first frame a no_reply_for fault silenced
  std::optional<TimePoint> ended_seen_;    // a reading stream first showed End (restart_after_s)
  OutputQueue queue_;
};

}  // namespace sim

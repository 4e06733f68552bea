// The settings stream: after 0x20 'P' 0x0D the instrument sends one 3-byte
// record per parameter (0x14, code, digit); each record is acknowledged with
// 0xA6 0x0D, and for a value parameter that acknowledgement is answered with
// the code and its 10-byte field first. A record whose code is 'm' or 'P'
// ends the stream.

#include <algorithm>
#include <cstring>

#include "link/conversations.h"
#include "link/exchanges.h"
#include "protocol/frames.h"
#include "protocol/instrument_settings.h"

namespace {

enum class Kind { Digit, Flag, Value };

struct Parameter {
  uint8_t code;
  Kind kind;
  uint8_t InstrumentSettings::*digit;
  ValueBytes InstrumentSettings::*value;
  uint8_t InstrumentSettings::*present;
};

using S = InstrumentSettings;
const Parameter kParameters[] = {
    {param::kInputType, Kind::Digit, &S::inputType, nullptr, &S::inputTypePresent},
    {param::kScaleMode, Kind::Digit, &S::scaleMode, nullptr, &S::scaleModePresent},
    {param::kRateDecimals, Kind::Digit, &S::rateDecimalPlaces, nullptr, nullptr},
    {param::kTotalDecimals, Kind::Digit, &S::totalDecimalPlaces, nullptr, nullptr},
    {param::kWaitTime, Kind::Digit, &S::waitTime, nullptr, &S::waitTimePresent},
    {param::kUpdateTime, Kind::Digit, &S::updateTime, nullptr, &S::updateTimePresent},
    {param::kBatchDecimals, Kind::Digit, &S::batchDecimalPlaces, nullptr, nullptr},
    {param::kBatchDirection, Kind::Digit, &S::batchDirection, nullptr, nullptr},
    {param::kCorrectionMode, Kind::Digit, &S::batchCorrectionMode, nullptr,
     &S::batchCorrectionPresent},
    {param::kSensitivity, Kind::Digit, &S::sensitivity, nullptr, &S::sensitivityPresent},
    {param::kAnalogueMode, Kind::Digit, &S::analogueMode, nullptr, &S::analogueOutputPresent},
    {param::kAlarm1High, Kind::Flag, &S::alarm1High, nullptr, nullptr},
    {param::kAlarm2High, Kind::Flag, &S::alarm2High, nullptr, nullptr},
    {param::kFlagF, Kind::Flag, &S::flagF, nullptr, nullptr},
    {param::kRateFactor, Kind::Value, nullptr, &S::rateFactor, &S::rateFactorPresent},
    {param::kRateOffset, Kind::Value, nullptr, &S::rateOffset, &S::rateOffsetPresent},
    {param::kTotalScale, Kind::Value, nullptr, &S::totalScaleFactor, &S::totalScalePresent},
    {param::kAlarm1Level, Kind::Value, nullptr, &S::alarm1Level, &S::alarm1Present},
    {param::kAlarm2Level, Kind::Value, nullptr, &S::alarm2Level, &S::alarm2Present},
    {param::kDigitalScaling, Kind::Value, nullptr, &S::digitalScaling, &S::digitalScalingPresent},
    {param::kBatchScale, Kind::Value, nullptr, &S::batchScaleFactor, &S::batchScalePresent},
    {param::kPrebatch, Kind::Value, nullptr, &S::prebatchQuantity, &S::prebatchPresent},
    {param::kAnalogueReference, Kind::Value, nullptr, &S::analogueReference, nullptr},
    {param::kAnalogueFullScale, Kind::Value, nullptr, &S::analogueFullScale, nullptr},
    {param::kBatchQuantity, Kind::Value, nullptr, &S::batchQuantity, nullptr},
    {param::kCorrectionValue, Kind::Value, nullptr, &S::correctionValue, nullptr},
};

constexpr uint8_t kDigitZero = '0';
constexpr uint8_t kFlagOff = '0';
constexpr int kRecordReply = 3;
constexpr int kValueReply = 1 + kValueFieldSize;
// A stream never holds more records than the instrument has codes; one that
// does not end is broken and is stopped.
constexpr int kMaxRecords = 256;

const Parameter* Find(uint8_t code) {
  for (const Parameter& p : kParameters) {
    if (p.code == code) return &p;
  }
  return nullptr;  // codes the tool has no field for are ignored
}

// Stores one record; false when the stream is to end (with the code already
// sent where one is due).
bool Store(InstrumentLink& link, uint8_t* frame, uint8_t code, uint8_t digit, InstrumentSettings& settings) {
  const Parameter* p = Find(code);
  if (!p) return true;
  switch (p->kind) {
    case Kind::Digit:
      settings.*(p->digit) = static_cast<uint8_t>(digit - kDigitZero);
      break;
    case Kind::Flag:
      settings.*(p->digit) = digit != kFlagOff ? 1 : 0;
      break;
    case Kind::Value: {
      const uint8_t* reply = Transact(link, frame, kValueReply);
      if (!reply) return false;
      if (reply[0] != code) {
        SendCode(link, false);
        return false;
      }
      std::copy(reply + 1, reply + kValueReply, (settings.*(p->value)).begin());
      break;
    }
  }
  if (p->present) settings.*(p->present) = 1;
  return true;
}

}  // namespace

bool ReadSettings(InstrumentLink& link, InstrumentSettings& settings) {
  uint8_t* frame = link.FrameBuffer;
  BuildSettingsRequest(frame);
  const uint8_t* record = Transact(link, frame, kRecordReply);
  if (!record) return false;
  BuildAcknowledge(frame);
  for (int n = 0; n < kMaxRecords; ++n) {
    if (record[1] == param::kStreamEnd || record[1] == param::kStreamEndOld) {
      settings.endedWithM = record[1] == param::kStreamEnd ? 1 : 0;
      SendCode(link, true);
      settings.loaded = 1;
      return true;
    }
    if (record[0] != kParameterWrite) return false;
    uint8_t code = record[1];
    uint8_t digit = record[2];
    if (code < param::kFirst || code > param::kLast) {
      SendCode(link, false);
      return false;
    }
    if (!Store(link, frame, code, digit, settings)) return false;
    record = Transact(link, frame, kRecordReply);
    if (!record) {
      SendCode(link, false);
      return false;
    }
  }
  SendCode(link, false);
  return false;
}

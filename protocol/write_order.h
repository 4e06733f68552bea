#pragma once
// The order in which the pages write settings to the instrument. Each page
// writes its own group of parameters and closes it with the end-of-writes
// frame; the pages come in tab order: Batch, Rate, Input.

#include <cstdint>
#include <span>

#include "protocol/frames.h"

// Scale mode; batch factor, its places, quantity and direction; total factor
// and its places; prebatch; correction mode and value.
inline constexpr uint8_t kBatchPageWrites[] = {
    param::kScaleMode,     param::kBatchScale,  param::kBatchDecimals,  param::kBatchQuantity,
    param::kBatchDirection, param::kTotalScale, param::kTotalDecimals,  param::kPrebatch,
    param::kCorrectionMode, param::kCorrectionValue,
};

// Rate factor and its places; offset; each alarm's side, then its level;
// update and wait times; digital scaling; analogue mode, reference and full
// scale.
inline constexpr uint8_t kRatePageWrites[] = {
    param::kRateFactor,  param::kRateDecimals,   param::kRateOffset,  param::kAlarm1High,
    param::kAlarm1Level, param::kAlarm2High,     param::kAlarm2Level, param::kUpdateTime,
    param::kWaitTime,    param::kDigitalScaling, param::kAnalogueMode, param::kAnalogueReference,
    param::kAnalogueFullScale,
};

// As the Input page's Undo puts both back: the sensitivity, then the input
// type.
inline constexpr uint8_t kInputPageWrites[] = {param::kSensitivity, param::kInputType};

struct PageWrites {
  const char* page;
  std::span<const uint8_t> codes;
};

inline constexpr PageWrites kPageWriteOrder[] = {
    {"Batch", kBatchPageWrites},
    {"Rate", kRatePageWrites},
    {"Input", kInputPageWrites},
};

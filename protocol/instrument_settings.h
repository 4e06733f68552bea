#pragma once
// Every setting of an instrument as the settings stream reports it.

#include <array>
#include <cstdint>

#include "protocol/value_field.h"

using ValueBytes = std::array<uint8_t, kValueFieldSize>;

// Digits are stored as numbers, flags as 1/0, value fields exactly as
// received. A present byte becomes 1 when its parameter arrives and nothing
// clears it again.
struct InstrumentSettings {
  uint8_t inputType = 0;  // 0 standard, 1 medium, 2 high sensitivity, 3 reed
  uint8_t inputTypePresent = 0;
  uint8_t sensitivity = 0;  // 0..63
  uint8_t sensitivityPresent = 0;
  uint8_t scaleMode = 0;  // 1 divide, else multiply
  uint8_t scaleModePresent = 0;
  ValueBytes batchScaleFactor{};
  uint8_t batchDecimalPlaces = 0;
  uint8_t batchScalePresent = 0;
  uint8_t batchDirection = 0;  // 0 up, 1 down
  ValueBytes batchQuantity{};  // also the Run page's batch target
  ValueBytes prebatchQuantity{};
  uint8_t prebatchPresent = 0;
  uint8_t batchCorrectionMode = 0;  // 0 off, 1 auto
  ValueBytes correctionValue{};
  uint8_t batchCorrectionPresent = 0;
  ValueBytes totalScaleFactor{};
  uint8_t totalDecimalPlaces = 0;
  uint8_t totalScalePresent = 0;
  ValueBytes rateFactor{};
  uint8_t rateDecimalPlaces = 0;
  uint8_t rateFactorPresent = 0;
  ValueBytes rateOffset{};
  uint8_t rateOffsetPresent = 0;
  uint8_t alarm1High = 0;
  uint8_t alarm2High = 0;
  ValueBytes alarm1Level{};
  uint8_t alarm1Present = 0;
  ValueBytes alarm2Level{};
  uint8_t alarm2Present = 0;
  uint8_t updateTime = 0;  // list index 0..4
  uint8_t updateTimePresent = 0;
  uint8_t waitTime = 0;  // seconds 0..20
  uint8_t waitTimePresent = 0;
  uint8_t analogueMode = 0;  // 0..6: OFF, 0-5V, 1-5V, 0-10V, 2-10V, 0-20mA, 4-20mA
  ValueBytes analogueReference{};
  ValueBytes analogueFullScale{};
  uint8_t analogueOutputPresent = 0;
  ValueBytes digitalScaling{};
  uint8_t digitalScalingPresent = 0;
  uint8_t flagF = 0;  // kept, shown nowhere
  uint8_t loaded = 0;  // a complete read; pages clear it before they write
  uint8_t endedWithM = 0;  // the stream ended with 'm' (1) or 'P' (0)
};

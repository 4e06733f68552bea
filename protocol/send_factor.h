#pragma once
// Writing one value parameter into the instrument.

#include <cstdint>

#include "protocol/value_field.h"

// Sends 0x14 ('0' + n) field 0x0D from `frame` (at least kMinFrameBuffer
// bytes); true when the instrument accepted it with 0xA6.
bool SendFactor(uint8_t* frame, int n, const uint8_t field[kValueFieldSize]);

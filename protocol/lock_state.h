#pragma once
// The lock state the instrument reports to 0x22 0x0D: 0 unlocked, 1 batch in
// progress, 3 set mode active on the display, 4 control input not enabled,
// 2 and 5 locked without a text.

#include <cstdint>

inline constexpr int kUnlocked = 0;
inline constexpr int kBatchInProgress = 1;

// The state in a 3-byte reply; a missing or invalid reply reads as 1.
int DecodeLockState(const uint8_t* reply);

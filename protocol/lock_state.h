#pragma once
// The lock state the instrument reports to 0x22 0x0D: 0 unlocked, 1 batch in
// progress, 3 set mode active on the display, 4 control input not enabled,
// 2 and 5 locked without a text.

#include <cstdint>

// The lock query went unanswered (or the answer was not a lock state): the
// state is not known, which is neither locked nor unlocked.
inline constexpr int kNoAnswer = -1;
inline constexpr int kUnlocked = 0;
inline constexpr int kBatchInProgress = 1;
inline constexpr int kSetModeActive = 3;
// The control input is not enabled, which does not stop the tool from
// writing the target.
inline constexpr int kControlInputOff = 4;

// Whether the tool may write the batch target (and start or reset a batch
// from the command line) in this lock state.
inline bool TargetEditingAllowed(int lockState) { return lockState == kUnlocked || lockState == kControlInputOff; }

// Whether the settings may be edited and written, as the Batch, Rate and
// Input pages allow it: only while unlocked.
inline bool SettingsEditingAllowed(int lockState) { return lockState == kUnlocked; }

// The state in a 3-byte reply; a missing or invalid reply is kNoAnswer.
int DecodeLockState(const uint8_t* reply);

#pragma once
// Control ids of the Input page (template kInputPage). Radio groups are
// named by their first button.

// Input type.
inline constexpr int kInputTypeFrame = 1209;
inline constexpr int kInputStandardRadio = 1210;
inline constexpr int kInputMediumRadio = 1216;
inline constexpr int kInputHighRadio = 1211;
inline constexpr int kInputReedRadio = 1212;

// Input sensitivity: the trackbar, its value, and the live readings of the
// adjustment shown once unlocked.
inline constexpr int kInputSensitivityFrame = 1208;
inline constexpr int kInputSensitivityTrack = 1207;
inline constexpr int kInputSensitivityEdit = 1206;
inline constexpr int kInputUnlockButton = 1176;
inline constexpr int kInputScaledRateLabel = 1204;
inline constexpr int kInputScaledRateEdit = 1181;
inline constexpr int kInputFrequencyLabel = 1205;
inline constexpr int kInputFrequencyEdit = 1186;
inline constexpr int kInputTotalLabel = 1213;
inline constexpr int kInputTotalEdit = 1187;
inline constexpr int kInputResetTotalButton = 1177;

inline constexpr int kInputApplyButton = 1214;
inline constexpr int kInputUndoButton = 1215;

// The lock texts, one place, one shown at a time.
inline constexpr int kInputCtrlLockText = 1223;     // control input not enabled
inline constexpr int kInputSetModeLockText = 1224;  // set mode active on the display
inline constexpr int kInputRunningLockText = 1225;  // batch in progress
// Shown in the lock texts' place while the lock query goes unanswered.
inline constexpr int kInputSilentText = 1240;

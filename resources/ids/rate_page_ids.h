#pragma once
// Control ids of the Rate page (template kRatePage). Radio groups are named
// by their first button.

// Rate (scaled frequency).
inline constexpr int kRateScaledFrequencyFrame = 1214;
inline constexpr int kRateFactorLabel = 1092;
inline constexpr int kRateFactorEdit = 1215;
inline constexpr int kRateDecimalsLabel = 1218;
inline constexpr int kRateDecimalsEdit = 1179;
inline constexpr int kRateOffsetLabel = 1216;
inline constexpr int kRateOffsetEdit = 1217;

// The two alarms, each a value and a low/high choice in a frame.
inline constexpr int kRateAlarm1Frame = 1096;
inline constexpr int kRateAlarm1Label = 1095;
inline constexpr int kRateAlarm1Edit = 1085;
inline constexpr int kRateAlarm1LowRadio = 1087;
inline constexpr int kRateAlarm1HighRadio = 1088;
inline constexpr int kRateAlarm2Frame = 1097;
inline constexpr int kRateAlarm2Label = 1098;
inline constexpr int kRateAlarm2Edit = 1084;
inline constexpr int kRateAlarm2LowRadio = 1089;
inline constexpr int kRateAlarm2HighRadio = 1090;

inline constexpr int kRateUpdateTimeLabel = 1101;
inline constexpr int kRateUpdateTimeCombo = 1086;
inline constexpr int kRateWaitTimeLabel = 1103;
inline constexpr int kRateWaitTimeEdit = 1018;
inline constexpr int kRateDigitalScalingLabel = 1104;
inline constexpr int kRateDigitalScalingEdit = 1220;

// Analogue output: reference, full scale and the output mode.
inline constexpr int kRateAnalogueFrame = 1162;
inline constexpr int kRateReferenceLabel = 1105;
inline constexpr int kRateReferenceEdit = 1009;
inline constexpr int kRateFullScaleLabel = 1106;
inline constexpr int kRateFullScaleEdit = 1011;
inline constexpr int kRateOutputModeFrame = 1170;
inline constexpr int kRateOutputOffRadio = 1028;
inline constexpr int kRateOutput0To5VRadio = 1020;
inline constexpr int kRateOutput1To5VRadio = 1021;
inline constexpr int kRateOutput0To10VRadio = 1022;
inline constexpr int kRateOutput2To10VRadio = 1023;
inline constexpr int kRateOutput0To20mARadio = 1024;
inline constexpr int kRateOutput4To20mARadio = 1025;

inline constexpr int kRateApplyButton = 1207;
inline constexpr int kRateUndoButton = 1208;

// The lock texts, one place, one shown at a time.
inline constexpr int kRateCtrlLockText = 1219;     // control input not enabled
inline constexpr int kRateSetModeLockText = 1222;  // set mode active on the display
inline constexpr int kRateRunningLockText = 1221;  // batch in progress
// Shown in the lock texts' place while the lock query goes unanswered.
inline constexpr int kRateSilentText = 1240;

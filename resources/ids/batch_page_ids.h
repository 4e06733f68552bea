#pragma once
// Control ids of the Batch page (template kBatchPage). Radio groups are
// named by their first button.

// Scale mode.
inline constexpr int kBatchScaleModeFrame = 1192;
inline constexpr int kBatchScaleModeLabel = 1201;
inline constexpr int kBatchMultiplyRadio = 1199;
inline constexpr int kBatchDivideRadio = 1200;

// Batch scale.
inline constexpr int kBatchScaleFrame = 1161;
inline constexpr int kBatchScaleLabel = 1174;  // "Mul/Div"
inline constexpr int kBatchScaleEdit = 1145;
inline constexpr int kBatchScaleDecimalsLabel = 1171;
inline constexpr int kBatchScaleDecimalsEdit = 1148;

// Batch count: quantity and direction.
inline constexpr int kBatchCountFrame = 1180;
inline constexpr int kBatchQuantityLabel = 1191;
inline constexpr int kBatchQuantityEdit = 1157;
inline constexpr int kBatchDirectionLabel = 1206;
inline constexpr int kBatchUpRadio = 1204;
inline constexpr int kBatchDownRadio = 1205;

// Total scale.
inline constexpr int kBatchTotalScaleFrame = 1193;
inline constexpr int kBatchTotalScaleLabel = 1195;  // "Mul/Div"
inline constexpr int kBatchTotalScaleEdit = 1194;
inline constexpr int kBatchTotalScaleDecimalsLabel = 1197;
inline constexpr int kBatchTotalScaleDecimalsEdit = 1198;

// Prebatch.
inline constexpr int kBatchPrebatchFrame = 1164;
inline constexpr int kBatchPrebatchLabel = 1185;
inline constexpr int kBatchPrebatchEdit = 1151;

// Batch correction.
inline constexpr int kBatchCorrectionFrame = 1177;
inline constexpr int kBatchCorrectionOffRadio = 1202;
inline constexpr int kBatchCorrectionAutoRadio = 1203;
inline constexpr int kBatchCorrectionValueLabel = 1189;
inline constexpr int kBatchCorrectionValueEdit = 1154;

inline constexpr int kBatchApplyButton = 1207;
inline constexpr int kBatchUndoButton = 1208;

// The lock texts, one place, one shown at a time.
inline constexpr int kBatchCtrlLockText = 1218;      // control input not enabled
inline constexpr int kBatchRunningLockText = 1219;   // batch in progress
inline constexpr int kBatchSetModeLockText = 1221;   // set mode active on the display
// Shown in the lock texts' place while the lock query goes unanswered.
inline constexpr int kBatchSilentText = 1240;

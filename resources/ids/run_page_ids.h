#pragma once
// Control ids of the Run page (template kRunPage): five readings, each an
// edit field beside its label, and the batch buttons.

inline constexpr int kRunStatusLabel = 1231;
inline constexpr int kRunStatusEdit = 1224;
inline constexpr int kRunBatchTargetLabel = 1229;
inline constexpr int kRunBatchTargetEdit = 1228;
inline constexpr int kRunBatchTargetEditor = 1232;  // hidden, over kRunBatchTargetEdit: a new target is typed here
inline constexpr int kRunUnlockButton = 1230;
inline constexpr int kRunBatchCountEdit = 1223;
inline constexpr int kRunRateLabel = 1216;
inline constexpr int kRunRateEdit = 1227;
inline constexpr int kRunTotalCountLabel = 1217;
inline constexpr int kRunTotalCountEdit = 1225;
inline constexpr int kRunStartButton = 1221;
inline constexpr int kRunResetButton = 1182;
inline constexpr int kRunStopButton = 1187;
inline constexpr int kRunBatchButtonsFrame = 1222;

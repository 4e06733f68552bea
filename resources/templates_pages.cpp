// The five tab pages: child dialogs stacked over the main window's tab strip.

#include "resources/dialog_templates.h"
#include "resources/ids/batch_page_ids.h"
#include "resources/ids/connection_page_ids.h"
#include "resources/ids/input_page_ids.h"
#include "resources/ids/rate_page_ids.h"
#include "resources/ids/run_page_ids.h"
#include "resources/template_sets.h"

using enum ControlKind;
using namespace style;

namespace {

inline constexpr uint32_t kField = kTabStop;
inline constexpr uint32_t kNarrowField = kTabStop | kDigitsOnly;
inline constexpr uint32_t kButton = kTabStop;
inline constexpr uint32_t kFirstRadio = kGroup | kTabStop;
inline constexpr uint32_t kLockText = kMultiline;

}  // namespace

std::span<const DialogTemplate> PageTemplates() {
  static const DialogTemplate templates[] = {
      // Connection page: the instrument list (names can be typed over), an
      // invisible serial-number button over the top-left corner, a button
      // that forgets the chosen instrument's name, and a Wi-Fi setup button
      // that nothing shows.
      {kConnectionPage, DialogKind::Child, u"", 210, 95, u"MS Sans Serif", 14,
       {
           {kSerialNumberButton, PushButton, u"S.N&o.", 11, 9, 10, 6, kOwnerDraw | kTabStop},
           {kInstrumentList, ComboBox, u"", 15, 25, 177, 63, kDropDownEdit | kSorted | kVScroll | kTabStop},
           {-1, Static, u"Select an instrument from the list below:", 14, 15, 142, 8},
           {kConnectButton, PushButton, u"Connect", 161, 67, 35, 11, kButton},
           {kForgetButton, PushButton, u"&Forget", 120, 67, 35, 11, kButton},
           {kSetupWifiButton, PushButton, u"Setup Wifi", 161, 10, 35, 11, kHidden | kButton},
           {kHelpButton, PushButton, u"?", 2, 27, 9, 6, kButton},
       }},

      // Run page: five live readings in one frame, the batch buttons in
      // another below it. The target editor lies over the target reading.
      {kRunPage, DialogKind::Child, u"", 311, 225, u"Microsoft Sans Serif", 10,
       {
           {kRunStatusLabel, Static, u"Status", 24, 27, 70, 8},
           {kRunStatusEdit, Edit, u"", 104, 24, 128, 14, kField},
           {kRunBatchTargetLabel, Static, u"Batch Target", 24, 55, 70, 8},
           {kRunBatchTargetEdit, Edit, u"", 104, 52, 128, 14, kField},
           {kRunBatchTargetEditor, Edit, u"", 104, 52, 128, 14, kHidden | kField},
           {kRunUnlockButton, PushButton, u"Unlock", 238, 52, 42, 14, kButton},
           {-1, Static, u"Batch Count", 24, 83, 70, 8},
           {kRunBatchCountEdit, Edit, u"", 104, 80, 128, 14, kField},
           {kRunRateLabel, Static, u"Rate", 24, 111, 70, 8},
           {kRunRateEdit, Edit, u"", 104, 108, 128, 14, kField},
           {kRunTotalCountLabel, Static, u"Total Count", 24, 139, 70, 8},
           {kRunTotalCountEdit, Edit, u"", 104, 136, 128, 14, kField},
           {kRunStartButton, PushButton, u"Start", 40, 181, 50, 14, kButton},
           {kRunResetButton, PushButton, u"Reset", 130, 181, 50, 14, kButton},
           {kRunStopButton, PushButton, u"Stop", 220, 181, 50, 14, kButton},
           {kRunBatchButtonsFrame, GroupBox, u"", 10, 168, 291, 40},
           {-1, GroupBox, u"", 10, 8, 291, 152},
       }},

      // Batch page: scale mode, batch scale and batch count on the left;
      // total scale, prebatch and batch correction on the right; the lock
      // texts share one place at the bottom left, beside Apply and Undo.
      {kBatchPage, DialogKind::Child, u"", 325, 169, u"Microsoft Sans Serif", 10,
       {
           {kBatchMultiplyRadio, RadioButton, u"Multiply", 74, 12, 40, 10, kFirstRadio},
           {kBatchDivideRadio, RadioButton, u"Divide", 116, 12, 36, 10},
           {kBatchScaleEdit, Edit, u"", 74, 43, 78, 12, kField},
           {kBatchScaleDecimalsEdit, Edit, u"", 74, 60, 20, 12, kNarrowField | kCentre},
           {kBatchQuantityEdit, Edit, u"", 74, 96, 78, 12, kField},
           {kBatchUpRadio, RadioButton, u"Up", 74, 115, 30, 10, kFirstRadio},
           {kBatchDownRadio, RadioButton, u"Down", 116, 115, 36, 10},
           {kBatchTotalScaleEdit, Edit, u"", 233, 15, 78, 12, kField},
           {kBatchTotalScaleDecimalsEdit, Edit, u"", 233, 32, 20, 12, kNarrowField | kCentre},
           {kBatchPrebatchEdit, Edit, u"", 233, 67, 78, 12, kField},
           {kBatchCorrectionOffRadio, RadioButton, u"Off", 233, 102, 30, 10, kFirstRadio},
           {kBatchCorrectionAutoRadio, RadioButton, u"Auto", 275, 102, 36, 10},
           {kBatchCorrectionValueEdit, Edit, u"", 233, 117, 78, 12, kField},
           {kBatchApplyButton, PushButton, u"Apply", 212, 147, 50, 14, kButton},
           {kBatchUndoButton, PushButton, u"Undo", 268, 147, 50, 14, kButton},
           {kBatchTotalScaleFrame, GroupBox, u"Total Scale", 166, 4, 152, 48},
           {kBatchTotalScaleDecimalsLabel, Static, u"Decimal Places", 173, 34, 58, 8},
           {kBatchTotalScaleLabel, Static, u"Mul/Div", 173, 17, 58, 8},
           {kBatchScaleFrame, GroupBox, u"Batch Scale", 7, 32, 152, 48},
           {kBatchScaleDecimalsLabel, Static, u"Decimal Places", 14, 62, 58, 8},
           {kBatchScaleLabel, Static, u"Mul/Div", 14, 45, 58, 8},
           {kBatchPrebatchFrame, GroupBox, u"Prebatch", 166, 56, 152, 30},
           {kBatchPrebatchLabel, Static, u"Prebatch Qty", 173, 69, 58, 8},
           {kBatchCorrectionFrame, GroupBox, u"Batch Correction", 166, 90, 152, 46},
           {kBatchCorrectionValueLabel, Static, u"Current Value", 173, 119, 58, 8},
           {kBatchCountFrame, GroupBox, u"Batch Count", 7, 84, 152, 52},
           {kBatchQuantityLabel, Static, u"Batch Qty", 14, 98, 58, 8},
           {kBatchScaleModeLabel, Static, u"Scale Mode", 14, 13, 58, 8},
           {kBatchScaleModeFrame, GroupBox, u"", 7, 4, 152, 24},
           {kBatchDirectionLabel, Static, u"Batch Direction", 14, 116, 58, 8},
           {kBatchCtrlLockText, Static, u"Control not enabled. \nConnect Ctrl to 0V to unlock.", 7, 144, 150, 18,
            kLockText},
           {kBatchRunningLockText, Static, u"Batch in progress. \nEnd or reset batch to unlock.", 7, 144, 150, 18,
            kLockText},
           {kBatchSetModeLockText, Static, u"Set mode is active on display. \nExit on display to unlock", 7, 144, 150,
            18, kLockText},
           {kBatchSilentText, Static, u"The instrument is not answering. \nWaiting for it to answer.", 7, 144, 150, 18,
            kHidden | kLockText},
       }},

      // Rate page: the rate group (factor, decimal places and offset; two
      // alarm rows in frames of their own; update and wait time; digital
      // scaling) above the analogue output group (reference, full scale, and
      // the output mode buttons in two rows); lock texts at the bottom left.
      {kRatePage, DialogKind::Child, u"", 315, 247, u"Microsoft Sans Serif", 10,
       {
           {kRateFactorEdit, Edit, u"", 77, 16, 56, 12, kField},
           {kRateDecimalsEdit, Edit, u"", 195, 16, 18, 12, kNarrowField},
           {kRateOffsetEdit, Edit, u"", 249, 16, 45, 12, kField},
           {kRateAlarm1Edit, Edit, u"", 77, 39, 56, 12, kField},
           {kRateAlarm1LowRadio, RadioButton, u"Low", 141, 40, 30, 10, kFirstRadio},
           {kRateAlarm1HighRadio, RadioButton, u"High", 175, 40, 32, 10},
           {kRateAlarm2Edit, Edit, u"", 77, 69, 56, 12, kField},
           {kRateAlarm2LowRadio, RadioButton, u"Low", 141, 70, 30, 10, kFirstRadio},
           {kRateAlarm2HighRadio, RadioButton, u"High", 175, 70, 32, 10},
           {kRateUpdateTimeCombo, ComboBox, u"", 77, 94, 56, 70, kDropDownEdit | kTabStop},
           {kRateWaitTimeEdit, Edit, u"", 195, 94, 18, 12, kNarrowField | kCentre},
           {kRateDigitalScalingEdit, Edit, u"", 77, 112, 56, 12, kField},
           {kRateReferenceEdit, Edit, u"", 77, 148, 56, 12, kField},
           {kRateFullScaleEdit, Edit, u"", 195, 148, 56, 12, kField},
           {kRateOutputOffRadio, RadioButton, u"OFF", 21, 178, 60, 10, kFirstRadio},
           {kRateOutput0To5VRadio, RadioButton, u"0 - 5V", 89, 178, 60, 10},
           {kRateOutput1To5VRadio, RadioButton, u"1 - 5V", 157, 178, 60, 10},
           {kRateOutput0To10VRadio, RadioButton, u"0 - 10V", 225, 178, 60, 10},
           {kRateOutput2To10VRadio, RadioButton, u"2 - 10V", 21, 192, 60, 10},
           {kRateOutput0To20mARadio, RadioButton, u"0 - 20mA", 89, 192, 60, 10},
           {kRateOutput4To20mARadio, RadioButton, u"4 - 20mA", 157, 192, 60, 10},
           {kRateApplyButton, PushButton, u"Apply", 203, 226, 50, 14, kButton},
           {kRateUndoButton, PushButton, u"Undo", 258, 226, 50, 14, kButton},
           {kRateFactorLabel, Static, u"Factor", 21, 18, 54, 8},
           {kRateDecimalsLabel, Static, u"Decimal Places", 141, 18, 52, 8},
           {kRateOffsetLabel, Static, u"Offset", 221, 18, 26, 8},
           {kRateAlarm2Label, Static, u"Alarm 2", 21, 71, 54, 8},
           {kRateReferenceLabel, Static, u"Reference", 21, 150, 54, 8, kRight},
           {kRateFullScaleLabel, Static, u"Fullscale", 141, 150, 52, 8, kRight},
           {kRateDigitalScalingLabel, Static, u"Digital Scaling", 21, 114, 54, 8},
           {kRateWaitTimeLabel, Static, u"Wait Time (s)", 141, 96, 52, 8},
           {kRateAlarm1Label, Static, u"Alarm 1", 21, 41, 54, 8},
           {kRateUpdateTimeLabel, Static, u"Update Time", 21, 96, 54, 8},
           {kRateScaledFrequencyFrame, GroupBox, u"Rate (Scaled Frequency)", 7, 4, 301, 128},
           {kRateAlarm1Frame, GroupBox, u"", 14, 32, 287, 26},
           {kRateAlarm2Frame, GroupBox, u"", 14, 62, 287, 26},
           {kRateAnalogueFrame, GroupBox, u"Analogue Output", 7, 136, 301, 82},
           {kRateOutputModeFrame, GroupBox, u"Mode", 14, 166, 287, 44},
           {kRateCtrlLockText, Static, u"Control not enabled. \nConnect Ctrl to 0V to unlock.", 7, 224, 150, 18,
            kLockText},
           {kRateSetModeLockText, Static, u"Set mode is active on display. \nExit on display to unlock", 7, 224, 150,
            18, kLockText},
           {kRateRunningLockText, Static, u"Batch in progress. \nEnd or reset batch to unlock.", 7, 224, 150, 18,
            kLockText},
           {kRateSilentText, Static, u"The instrument is not answering. \nWaiting for it to answer.", 7, 224, 150, 18,
            kHidden | kLockText},
       }},

      // Input page: input type on the left; on the right the sensitivity
      // trackbar with its value below and, beside it, Unlock and the live
      // readings of the adjustment. Created in the locked view: readings and
      // Reset Total hidden, trackbar disabled, no lock text shown.
      {kInputPage, DialogKind::Child, u"", 309, 161, u"Microsoft Sans Serif", 10,
       {
           {kInputTypeFrame, GroupBox, u"Input Type", 7, 4, 110, 72},
           {kInputStandardRadio, RadioButton, u"Standard Sensitivity", 14, 17, 92, 10, kFirstRadio},
           {kInputMediumRadio, RadioButton, u"Medium Sensitivity", 14, 31, 92, 10},
           {kInputHighRadio, RadioButton, u"High Sensitivity", 14, 45, 92, 10},
           {kInputReedRadio, RadioButton, u"Reed Contact", 14, 59, 92, 10},
           {kInputSensitivityFrame, GroupBox, u"Input Sensitivity", 124, 4, 178, 122},
           {kInputSensitivityTrack, Trackbar, u"", 134, 16, 24, 86, kVertical | kTicks | kDisabled | kTabStop},
           {kInputSensitivityEdit, Edit, u"", 132, 106, 28, 12, kField | kCentre | kReadOnly},
           {kInputUnlockButton, PushButton, u"Unlock", 170, 16, 50, 14, kButton},
           {kInputScaledRateLabel, Static, u"Scaled Rate", 170, 40, 44, 8, kHidden},
           {kInputScaledRateEdit, Edit, u"", 216, 38, 78, 12, kHidden | kField},
           {kInputFrequencyLabel, Static, u"Freq (Hz)", 170, 58, 44, 8, kHidden},
           {kInputFrequencyEdit, Edit, u"", 216, 56, 78, 12, kHidden | kField},
           {kInputTotalLabel, Static, u"Total", 170, 76, 44, 8, kHidden},
           {kInputTotalEdit, Edit, u"", 216, 74, 78, 12, kHidden | kField},
           {kInputResetTotalButton, PushButton, u"Reset Total", 216, 92, 50, 14, kHidden | kButton},
           {kInputApplyButton, PushButton, u"Apply", 196, 138, 50, 14, kButton},
           {kInputUndoButton, PushButton, u"Undo", 252, 138, 50, 14, kButton},
           {kInputCtrlLockText, Static, u"Control not enabled. \nConnect Ctrl to 0V to unlock.", 7, 136, 150, 18,
            kHidden | kLockText},
           {kInputSetModeLockText, Static, u"Set mode is active on display. \nExit on display to unlock", 7, 136, 150,
            18, kHidden | kLockText},
           {kInputRunningLockText, Static, u"Batch in progress. \nEnd or reset batch to unlock.", 7, 136, 150, 18,
            kHidden | kLockText},
           {kInputSilentText, Static, u"The instrument is not answering. \nWaiting for it to answer.", 7, 136, 150, 18,
            kHidden | kLockText},
       }},
  };
  return templates;
}

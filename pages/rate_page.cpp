#include "pages/rate_page.h"

#include "protocol/frames.h"
#include "protocol/write_order.h"
#include "resources/dialog_templates.h"

namespace {

constexpr int kDivide = 1;
constexpr char kMultiplyBy[] = "Multiply By";
constexpr char kDivideBy[] = "Divide By";
// The update-time list, by the index the instrument stores.
constexpr const char* kUpdateTimes[] = {"100 ms", "250 ms", "500 ms", "1 s", "3 s"};

}  // namespace

RateDialog::RateDialog(InstrumentLink& link, PageHost& host)
    : FactorPage(*FindDialogTemplate(kRatePage), link, host,
                 {kRateCtrlLockText, kRateRunningLockText, kRateSetModeLockText, kRateSilentText}, kRateApplyButton,
                 kRateUndoButton, 0, kRatePageWrites) {
  fields_.AddText(kRateFactorEdit, param::kRateFactor);
  fields_.AddText(kRateDecimalsEdit, param::kRateDecimals);
  fields_.AddText(kRateOffsetEdit, param::kRateOffset);
  fields_.AddChoice(kRateAlarm1LowRadio, param::kAlarm1High);
  fields_.AddText(kRateAlarm1Edit, param::kAlarm1Level);
  fields_.AddChoice(kRateAlarm2LowRadio, param::kAlarm2High);
  fields_.AddText(kRateAlarm2Edit, param::kAlarm2Level);
  fields_.AddList(kRateUpdateTimeCombo, param::kUpdateTime);
  fields_.AddText(kRateWaitTimeEdit, param::kWaitTime);
  fields_.AddText(kRateDigitalScalingEdit, param::kDigitalScaling);
  fields_.AddChoice(kRateOutputOffRadio, param::kAnalogueMode);
  fields_.AddText(kRateReferenceEdit, param::kAnalogueReference);
  fields_.AddText(kRateFullScaleEdit, param::kAnalogueFullScale);
}

void RateDialog::OnInitDialog() {
  for (const char* entry : kUpdateTimes) ComboAdd(kRateUpdateTimeCombo, entry);
  FactorPage::OnInitDialog();
}

// Rows the instrument does not have are hidden.
void RateDialog::ShowGroups() {
  const InstrumentSettings& s = *settings_;
  // The scale mode is set on the Batch page.
  if (s.rateFactorPresent) SetText(kRateFactorLabel, s.scaleMode == kDivide ? kDivideBy : kMultiplyBy);
  ShowControls({kRateDecimalsLabel, kRateDecimalsEdit, kRateFactorLabel, kRateFactorEdit}, s.rateFactorPresent);
  ShowControls({kRateOffsetLabel, kRateOffsetEdit}, s.rateOffsetPresent);
  ShowControls({kRateAlarm1Label, kRateAlarm1Edit, kRateAlarm1Frame, kRateAlarm1HighRadio, kRateAlarm1LowRadio},
               s.alarm1Present);
  ShowControls({kRateAlarm2Label, kRateAlarm2Edit, kRateAlarm2Frame, kRateAlarm2HighRadio, kRateAlarm2LowRadio},
               s.alarm2Present);
  ShowControls({kRateUpdateTimeLabel, kRateUpdateTimeCombo}, s.updateTimePresent);
  ShowControls({kRateWaitTimeLabel, kRateWaitTimeEdit}, s.waitTimePresent);
  ShowControls({kRateDigitalScalingLabel, kRateDigitalScalingEdit}, s.digitalScalingPresent);
  ShowControls({kRateReferenceLabel, kRateReferenceEdit, kRateFullScaleLabel, kRateFullScaleEdit, kRateAnalogueFrame,
                kRateOutputModeFrame, kRateOutputOffRadio, kRateOutput0To5VRadio, kRateOutput1To5VRadio,
                kRateOutput0To10VRadio, kRateOutput2To10VRadio, kRateOutput0To20mARadio, kRateOutput4To20mARadio},
               s.analogueOutputPresent);
}

void RateDialog::EnableEditing(bool enable) {
  EnableControls({kRateDecimalsEdit, kRateFactorEdit, kRateOffsetEdit, kRateAlarm1Edit, kRateAlarm2Edit,
                  kRateWaitTimeEdit, kRateDigitalScalingEdit, kRateReferenceEdit, kRateFullScaleEdit,
                  kRateUpdateTimeCombo, kRateAlarm1LowRadio, kRateAlarm1HighRadio, kRateAlarm2LowRadio,
                  kRateAlarm2HighRadio, kRateOutputOffRadio, kRateOutput0To5VRadio, kRateOutput1To5VRadio,
                  kRateOutput0To10VRadio, kRateOutput2To10VRadio, kRateOutput0To20mARadio, kRateOutput4To20mARadio,
                  kRateApplyButton, kRateUndoButton},
                 enable);
}

#include "pages/rate_page.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "protocol/frames.h"
#include "protocol/number_text.h"
#include "protocol/numeric_rules.h"
#include "protocol/value_field.h"
#include "protocol/write_order.h"
#include "resources/dialog_templates.h"

namespace {

constexpr int kDivide = 1;
constexpr char kMultiplyBy[] = "Multiply By";
constexpr char kDivideBy[] = "Divide By";
// The update-time list, by the index the instrument stores.
constexpr const char* kUpdateTimes[] = {"100 ms", "250 ms", "500 ms", "1 s", "3 s"};
QString Decoded(const ValueBytes& field) { return QString::fromStdString(DecodeField(field.data())); }

ValueBytes EncodedNumber(const QString& text) {
  ValueBytes field{};
  EncodeNumber(field.data(), text.toStdString());
  return field;
}

ValueBytes EncodedText(const QString& text) {
  ValueBytes field{};
  EncodeText(field.data(), text.toStdString());
  return field;
}

// A choice without a selection (-1) keeps the stored digit.
void StoreChoice(int member, uint8_t& digit) {
  if (member >= 0) digit = static_cast<uint8_t>(member);
}

}  // namespace

RateDialog::RateDialog(InstrumentLink& link)
    : FactorPage(*FindDialogTemplate(kRatePage), link, {kRateCtrlLockText, kRateRunningLockText, kRateSetModeLockText},
                 kRateApplyButton, kRateUndoButton, 0) {
  BindText(kRateFactorEdit, &factorText);
  BindText(kRateDecimalsEdit, &placesText);
  BindText(kRateOffsetEdit, &offsetText);
  BindText(kRateAlarm1Edit, &alarm1Text);
  BindText(kRateAlarm2Edit, &alarm2Text);
  BindText(kRateWaitTimeEdit, &waitTimeText);
  BindText(kRateDigitalScalingEdit, &scalingText);
  BindText(kRateReferenceEdit, &referenceText);
  BindText(kRateFullScaleEdit, &fullscaleText);
  BindRadio(kRateAlarm1LowRadio, &alarm1High);
  BindRadio(kRateAlarm2LowRadio, &alarm2High);
  BindRadio(kRateOutputOffRadio, &outputMode);
}

void RateDialog::OnInitDialog() {
  for (const char* entry : kUpdateTimes) ComboAdd(kRateUpdateTimeCombo, entry);
  FactorPage::OnInitDialog();
}

// The update-time list is exchanged by the index of its selected entry.
void RateDialog::WriteControls() {
  MembersToControls();
  SetComboSelection(kRateUpdateTimeCombo, updateTimeIndex);
}

void RateDialog::ReadControls() {
  ControlsToMembers();
  updateTimeIndex = ComboSelection(kRateUpdateTimeCombo);
}

void RateDialog::NormaliseLevel(int id) {
  SetRuleText(id, FitFixedPlaces(FieldText(id), PlacesIn(kRateDecimalsEdit)));
}

void RateDialog::NormaliseField(int id) {
  switch (id) {
    case kRateFactorEdit:
      SetRuleText(id, FormatSixDigits(FieldText(id)));
      break;
    case kRateDecimalsEdit: {
      SetRuleText(id, FormatPlaceCount(FieldText(id)));
      // The offset, alarms and analogue output are shown in the rate's
      // decimal places.
      if (!settings_) break;
      const InstrumentSettings& s = *settings_;
      if (s.rateOffsetPresent) NormaliseLevel(kRateOffsetEdit);
      if (s.alarm1Present) NormaliseLevel(kRateAlarm1Edit);
      if (s.alarm2Present) NormaliseLevel(kRateAlarm2Edit);
      if (s.analogueOutputPresent) {
        NormaliseLevel(kRateReferenceEdit);
        NormaliseLevel(kRateFullScaleEdit);
      }
      break;
    }
    case kRateOffsetEdit:
    case kRateAlarm1Edit:
    case kRateAlarm2Edit:
    case kRateReferenceEdit:
    case kRateFullScaleEdit:
      NormaliseLevel(id);
      break;
    case kRateWaitTimeEdit:
      SetRuleText(id, FormatWaitTime(FieldText(id)));
      break;
    case kRateDigitalScalingEdit:
      SetRuleText(id, FormatDigitalScaling(FieldText(id)));
      break;
  }
}

void RateDialog::NormaliseAll() {
  if (!settings_) return;
  const InstrumentSettings& s = *settings_;
  if (s.rateFactorPresent) {
    NormaliseField(kRateFactorEdit);
    NormaliseField(kRateDecimalsEdit);
  }
  if (s.rateOffsetPresent) NormaliseField(kRateOffsetEdit);
  if (s.alarm1Present) NormaliseField(kRateAlarm1Edit);
  if (s.alarm2Present) NormaliseField(kRateAlarm2Edit);
  if (s.waitTimePresent) NormaliseField(kRateWaitTimeEdit);
  if (s.digitalScalingPresent) NormaliseField(kRateDigitalScalingEdit);
  if (s.analogueOutputPresent) {
    NormaliseField(kRateReferenceEdit);
    NormaliseField(kRateFullScaleEdit);
  }
}

// Shows the settings block on the controls; absent rows are hidden and
// their members keep what they held.
void RateDialog::RefreshView() {
  if (!settings_) return;
  const InstrumentSettings& s = *settings_;
  if (s.rateFactorPresent) {
    factorText = Decoded(s.rateFactor);
    placesText = QString::number(s.rateDecimalPlaces);
    // The scale mode is set on the Batch page.
    SetText(kRateFactorLabel, s.scaleMode == kDivide ? kDivideBy : kMultiplyBy);
  }
  ShowControls({kRateDecimalsLabel, kRateDecimalsEdit, kRateFactorLabel, kRateFactorEdit}, s.rateFactorPresent);
  if (s.rateOffsetPresent) offsetText = Decoded(s.rateOffset);
  ShowControls({kRateOffsetLabel, kRateOffsetEdit}, s.rateOffsetPresent);
  if (s.alarm1Present) {
    alarm1Text = Decoded(s.alarm1Level);
    alarm1High = s.alarm1High;
  }
  ShowControls({kRateAlarm1Label, kRateAlarm1Edit, kRateAlarm1Frame, kRateAlarm1HighRadio, kRateAlarm1LowRadio},
               s.alarm1Present);
  if (s.alarm2Present) {
    alarm2Text = Decoded(s.alarm2Level);
    alarm2High = s.alarm2High;
  }
  ShowControls({kRateAlarm2Label, kRateAlarm2Edit, kRateAlarm2Frame, kRateAlarm2HighRadio, kRateAlarm2LowRadio},
               s.alarm2Present);
  if (s.updateTimePresent) updateTimeIndex = s.updateTime;
  ShowControls({kRateUpdateTimeLabel, kRateUpdateTimeCombo}, s.updateTimePresent);
  if (s.waitTimePresent) waitTimeText = QString::number(s.waitTime);
  ShowControls({kRateWaitTimeLabel, kRateWaitTimeEdit}, s.waitTimePresent);
  if (s.digitalScalingPresent) scalingText = Decoded(s.digitalScaling);
  ShowControls({kRateDigitalScalingLabel, kRateDigitalScalingEdit}, s.digitalScalingPresent);
  if (s.analogueOutputPresent) {
    referenceText = Decoded(s.analogueReference);
    fullscaleText = Decoded(s.analogueFullScale);
    outputMode = s.analogueMode;
  }
  ShowControls({kRateReferenceLabel, kRateReferenceEdit, kRateFullScaleLabel, kRateFullScaleEdit, kRateAnalogueFrame,
                kRateOutputModeFrame, kRateOutputOffRadio, kRateOutput0To5VRadio, kRateOutput1To5VRadio,
                kRateOutput0To10VRadio, kRateOutput2To10VRadio, kRateOutput0To20mARadio, kRateOutput4To20mARadio},
               s.analogueOutputPresent);
  WriteControls();
  LockDisplay();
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

bool RateDialog::TakeEdits() {
  const QString texts[] = {factorText,    placesText, offsetText,  referenceText, fullscaleText,
                           alarm1Text,    alarm2Text, scalingText, waitTimeText};
  const int choices[] = {alarm1High, alarm2High, updateTimeIndex, outputMode};
  ReadControls();
  const QString readTexts[] = {factorText,    placesText, offsetText,  referenceText, fullscaleText,
                               alarm1Text,    alarm2Text, scalingText, waitTimeText};
  const int readChoices[] = {alarm1High, alarm2High, updateTimeIndex, outputMode};
  return !std::equal(std::begin(texts), std::end(texts), std::begin(readTexts)) ||
         !std::equal(std::begin(choices), std::end(choices), std::begin(readChoices));
}

void RateDialog::StoreSettings() {
  InstrumentSettings& s = *settings_;
  if (s.rateFactorPresent) {
    s.rateFactor = EncodedNumber(factorText);
    s.rateDecimalPlaces = static_cast<uint8_t>(ReadInteger(placesText.toStdString()));
  }
  if (s.rateOffsetPresent) s.rateOffset = EncodedText(offsetText);
  if (s.alarm1Present) {
    s.alarm1Level = EncodedText(alarm1Text);
    StoreChoice(alarm1High, s.alarm1High);
  }
  if (s.alarm2Present) {
    s.alarm2Level = EncodedText(alarm2Text);
    StoreChoice(alarm2High, s.alarm2High);
  }
  if (s.updateTimePresent) StoreChoice(updateTimeIndex, s.updateTime);
  if (s.waitTimePresent) s.waitTime = static_cast<uint8_t>(ReadInteger(waitTimeText.toStdString()));
  if (s.digitalScalingPresent) s.digitalScaling = EncodedNumber(scalingText);
  if (s.analogueOutputPresent) {
    s.analogueReference = EncodedText(referenceText);
    s.analogueFullScale = EncodedText(fullscaleText);
    StoreChoice(outputMode, s.analogueMode);
  }
}

void RateDialog::WriteParameters(SettingsWriter& writer) { WritePresent(writer, kRatePageWrites, *settings_); }

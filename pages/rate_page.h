#pragma once
// The Rate page: rate scale factor and decimal places, offset, two alarms,
// display update and wait times, digital scaling and the analogue output.

#include <QString>

#include "pages/factor_page.h"
#include "resources/ids/rate_page_ids.h"

class RateDialog : public FactorPage {
 public:
  explicit RateDialog(InstrumentLink& link);

  // Bound to the controls.
  QString factorText;       // kRateFactorEdit
  QString placesText;       // kRateDecimalsEdit
  QString offsetText;       // kRateOffsetEdit
  QString alarm1Text;       // kRateAlarm1Edit
  QString alarm2Text;       // kRateAlarm2Edit
  int updateTimeIndex = 0;  // kRateUpdateTimeCombo, the selected entry
  QString waitTimeText;     // kRateWaitTimeEdit
  QString scalingText;      // kRateDigitalScalingEdit
  QString referenceText;    // kRateReferenceEdit
  QString fullscaleText;    // kRateFullScaleEdit
  int alarm1High = 0;       // 0 low, 1 high
  int alarm2High = 0;
  int outputMode = 0;       // 0..6 in the order of the radio buttons

 protected:
  void OnInitDialog() override;
  void RefreshView() override;
  void NormaliseAll() override;
  void NormaliseField(int id) override;
  void EnableEditing(bool enable) override;
  void ReadControls() override;
  bool TakeEdits() override;
  void StoreSettings() override;
  void WriteParameters(SettingsWriter& writer) override;

 private:
  void WriteControls();
  // A level in the rate's decimal places.
  void NormaliseLevel(int id);
};

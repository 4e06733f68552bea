#pragma once
// The Rate page: rate scale factor and decimal places, offset, two alarms,
// display update and wait times, digital scaling and the analogue output.

#include "pages/factor_page.h"
#include "resources/ids/rate_page_ids.h"

class RateDialog : public FactorPage {
 public:
  RateDialog(InstrumentLink& link, PageHost& host);

 protected:
  void OnInitDialog() override;
  void ShowGroups() override;
  void EnableEditing(bool enable) override;
};

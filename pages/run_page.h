#pragma once
// The Run page: live batch status, target, count, rate and total count.

#include <QString>

#include "pages/polling_page.h"
#include "resources/ids/run_page_ids.h"

class RunDialog : public PollingPage {
 public:
  explicit RunDialog(InstrumentLink& link);

  // The reading texts shown in the five reading fields.
  QString statusText;        // kRunStatusEdit
  QString batchTargetText;   // kRunBatchTargetEdit
  QString batchCountText;    // kRunBatchCountEdit
  QString rateText;          // kRunRateEdit
  QString totalCountText;    // kRunTotalCountEdit
};

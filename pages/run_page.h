#pragma once
// The Run page: live batch status, target, count, rate and total count.

#include <QString>

#include "pages/polling_page.h"

class RunDialog : public PollingPage {
 public:
  RunDialog();

  // The reading texts shown in the five reading fields.
  QString statusText;        // 1224
  QString batchTargetText;   // 1228
  QString batchCountText;    // 1223
  QString rateText;          // 1227
  QString totalCountText;    // 1225
};

#include "pages/run_page.h"

#include "resources/dialog_templates.h"

RunDialog::RunDialog(InstrumentLink& link) : PollingPage(*FindDialogTemplate(kRunPage), kRunPollMs, link) {
  BindText(kRunStatusEdit, &statusText);
  BindText(kRunBatchTargetEdit, &batchTargetText);
  BindText(kRunBatchCountEdit, &batchCountText);
  BindText(kRunRateEdit, &rateText);
  BindText(kRunTotalCountEdit, &totalCountText);
}

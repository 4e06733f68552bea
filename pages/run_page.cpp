#include "pages/run_page.h"

#include "resources/dialog_templates.h"

RunDialog::RunDialog() : PollingPage(*FindDialogTemplate(kRunPage), kRunPollMs) {
  BindText(1224, &statusText);
  BindText(1228, &batchTargetText);
  BindText(1223, &batchCountText);
  BindText(1227, &rateText);
  BindText(1225, &totalCountText);
}

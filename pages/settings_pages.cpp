#include "pages/settings_pages.h"

#include "resources/dialog_templates.h"

BatchDialog::BatchDialog() : PollingPage(*FindDialogTemplate(kBatchPage), kPagePollMs) {}

RateDialog::RateDialog() : PollingPage(*FindDialogTemplate(kRatePage), kPagePollMs) {}

InputDialog::InputDialog() : PollingPage(*FindDialogTemplate(kInputPage), kPagePollMs) {}

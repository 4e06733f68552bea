#include "pages/settings_pages.h"

#include "resources/dialog_templates.h"

BatchDialog::BatchDialog(InstrumentLink& link) : PollingPage(*FindDialogTemplate(kBatchPage), kPagePollMs, link) {}

RateDialog::RateDialog(InstrumentLink& link) : PollingPage(*FindDialogTemplate(kRatePage), kPagePollMs, link) {}

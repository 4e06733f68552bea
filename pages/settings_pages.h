#pragma once
// The Batch and Rate pages: the instrument's stored factors.

#include "pages/polling_page.h"
#include "resources/ids/batch_page_ids.h"
#include "resources/ids/rate_page_ids.h"

class BatchDialog : public PollingPage {
 public:
  explicit BatchDialog(InstrumentLink& link);
};

class RateDialog : public PollingPage {
 public:
  explicit RateDialog(InstrumentLink& link);
};

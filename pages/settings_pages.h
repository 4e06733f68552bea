#pragma once
// The Batch, Rate and Input pages: the instrument's stored factors.

#include "pages/polling_page.h"

class BatchDialog : public PollingPage {
 public:
  BatchDialog();
};

class RateDialog : public PollingPage {
 public:
  RateDialog();
};

class InputDialog : public PollingPage {
 public:
  InputDialog();
};

#pragma once
// The Batch page: scale mode, batch and total scale factors with their
// decimal places, batch quantity and direction, prebatch quantity and the
// batch correction.

#include "pages/factor_page.h"
#include "resources/ids/batch_page_ids.h"

class BatchDialog : public FactorPage {
 public:
  BatchDialog(InstrumentLink& link, PageHost& host);

 protected:
  void ShowGroups() override;
  void EnableEditing(bool enable) override;
  void OnClicked(int id) override;

 private:
  // "Multiply By" or "Divide By" on both factor captions.
  void ShowScaleCaptions(bool divide);
};

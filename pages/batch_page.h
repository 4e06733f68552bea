#pragma once
// The Batch page: scale mode, batch and total scale factors with their
// decimal places, batch quantity and direction, prebatch quantity and the
// batch correction.

#include <QString>

#include "pages/factor_page.h"
#include "resources/ids/batch_page_ids.h"

class BatchDialog : public FactorPage {
 public:
  explicit BatchDialog(InstrumentLink& link);

  // Bound to the controls.
  QString batchFactorText;   // kBatchScaleEdit
  QString batchPlacesText;   // kBatchScaleDecimalsEdit
  QString totalFactorText;   // kBatchTotalScaleEdit
  QString totalPlacesText;   // kBatchTotalScaleDecimalsEdit
  QString prebatchText;      // kBatchPrebatchEdit
  QString batchQtyText;      // kBatchQuantityEdit
  QString correctionText;    // kBatchCorrectionValueEdit
  int scaleMode = 0;         // 0 multiply, 1 divide
  int correctionMode = 0;    // 0 off, 1 automatic
  int direction = 0;         // 0 up, 1 down

 protected:
  void RefreshView() override;
  void NormaliseAll() override;
  void NormaliseField(int id) override;
  void EnableEditing(bool enable) override;
  bool TakeEdits() override;
  void StoreSettings() override;
  void WriteParameters(SettingsWriter& writer) override;
  void OnClicked(int id) override;

 private:
  // "Multiply By" or "Divide By" on both factor captions.
  void ShowScaleCaptions(bool divide);
  // A quantity field in the batch decimal places.
  void NormaliseQuantity(int id);
};

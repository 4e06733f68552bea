#include "pages/batch_page.h"

#include "protocol/frames.h"
#include "protocol/write_order.h"
#include "resources/dialog_templates.h"

namespace {

constexpr int kDivide = 1;
constexpr char kMultiplyBy[] = "Multiply By";
constexpr char kDivideBy[] = "Divide By";

}  // namespace

BatchDialog::BatchDialog(InstrumentLink& link, PageHost& host)
    : FactorPage(*FindDialogTemplate(kBatchPage), link, host,
                 {kBatchCtrlLockText, kBatchRunningLockText, kBatchSetModeLockText, kBatchSilentText},
                 kBatchApplyButton, kBatchUndoButton, kBatchUndoButton, kBatchPageWrites) {
  fields_.AddChoice(kBatchMultiplyRadio, param::kScaleMode);
  fields_.AddText(kBatchScaleEdit, param::kBatchScale);
  fields_.AddText(kBatchScaleDecimalsEdit, param::kBatchDecimals);
  fields_.AddText(kBatchQuantityEdit, param::kBatchQuantity);
  fields_.AddChoice(kBatchUpRadio, param::kBatchDirection);
  fields_.AddText(kBatchTotalScaleEdit, param::kTotalScale);
  fields_.AddText(kBatchTotalScaleDecimalsEdit, param::kTotalDecimals);
  fields_.AddText(kBatchPrebatchEdit, param::kPrebatch);
  fields_.AddChoice(kBatchCorrectionOffRadio, param::kCorrectionMode);
  fields_.AddText(kBatchCorrectionValueEdit, param::kCorrectionValue);
}

// Nothing is stored or sent until Apply.
void BatchDialog::OnClicked(int id) {
  if (id == kBatchMultiplyRadio || id == kBatchDivideRadio) ShowScaleCaptions(IsChecked(kBatchDivideRadio));
}

void BatchDialog::ShowScaleCaptions(bool divide) {
  const QString caption = divide ? kDivideBy : kMultiplyBy;
  SetText(kBatchTotalScaleLabel, caption);
  SetText(kBatchScaleLabel, caption);
}

// Groups the instrument does not have are hidden.
void BatchDialog::ShowGroups() {
  const InstrumentSettings& s = *settings_;
  ShowControls({kBatchScaleModeLabel, kBatchMultiplyRadio, kBatchDivideRadio, kBatchScaleModeFrame},
               s.scaleModePresent);
  ShowControls({kBatchScaleFrame, kBatchScaleLabel, kBatchScaleEdit, kBatchScaleDecimalsLabel,
                kBatchScaleDecimalsEdit, kBatchCountFrame, kBatchQuantityLabel, kBatchQuantityEdit,
                kBatchDirectionLabel, kBatchUpRadio, kBatchDownRadio},
               s.batchScalePresent);
  ShowControls({kBatchTotalScaleFrame, kBatchTotalScaleLabel, kBatchTotalScaleEdit, kBatchTotalScaleDecimalsLabel,
                kBatchTotalScaleDecimalsEdit},
               s.totalScalePresent);
  ShowControls({kBatchPrebatchFrame, kBatchPrebatchLabel, kBatchPrebatchEdit}, s.prebatchPresent);
  ShowControls({kBatchCorrectionFrame, kBatchCorrectionOffRadio, kBatchCorrectionAutoRadio,
                kBatchCorrectionValueLabel, kBatchCorrectionValueEdit},
               s.batchCorrectionPresent);
  // Both captions follow the scale mode, hidden or not, so that they never
  // disagree.
  ShowScaleCaptions(s.scaleMode == kDivide);
}

void BatchDialog::EnableEditing(bool enable) {
  EnableControls({kBatchMultiplyRadio, kBatchDivideRadio, kBatchUpRadio, kBatchDownRadio, kBatchCorrectionOffRadio,
                  kBatchCorrectionAutoRadio, kBatchScaleEdit, kBatchScaleDecimalsEdit, kBatchQuantityEdit,
                  kBatchTotalScaleEdit, kBatchTotalScaleDecimalsEdit, kBatchPrebatchEdit, kBatchCorrectionValueEdit,
                  kBatchApplyButton, kBatchUndoButton},
                 enable);
}

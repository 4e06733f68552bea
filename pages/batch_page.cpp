#include "pages/batch_page.h"

#include <algorithm>
#include <iterator>

#include "protocol/frames.h"
#include "protocol/number_text.h"
#include "protocol/numeric_rules.h"
#include "protocol/value_field.h"
#include "protocol/write_order.h"
#include "resources/dialog_templates.h"

namespace {

constexpr int kDivide = 1;
constexpr char kMultiplyBy[] = "Multiply By";
constexpr char kDivideBy[] = "Divide By";

QString Decoded(const ValueBytes& field) { return QString::fromStdString(DecodeField(field.data())); }

ValueBytes EncodedNumber(const QString& text) {
  ValueBytes field{};
  EncodeNumber(field.data(), text.toStdString());
  return field;
}

ValueBytes EncodedText(const QString& text) {
  ValueBytes field{};
  EncodeText(field.data(), text.toStdString());
  return field;
}

}  // namespace

BatchDialog::BatchDialog(InstrumentLink& link)
    : FactorPage(*FindDialogTemplate(kBatchPage), link,
                 {kBatchCtrlLockText, kBatchRunningLockText, kBatchSetModeLockText}, kBatchApplyButton,
                 kBatchUndoButton, kBatchUndoButton) {
  BindText(kBatchScaleEdit, &batchFactorText);
  BindText(kBatchScaleDecimalsEdit, &batchPlacesText);
  BindText(kBatchTotalScaleEdit, &totalFactorText);
  BindText(kBatchTotalScaleDecimalsEdit, &totalPlacesText);
  BindText(kBatchPrebatchEdit, &prebatchText);
  BindText(kBatchQuantityEdit, &batchQtyText);
  BindText(kBatchCorrectionValueEdit, &correctionText);
  BindRadio(kBatchMultiplyRadio, &scaleMode);
  BindRadio(kBatchCorrectionOffRadio, &correctionMode);
  BindRadio(kBatchUpRadio, &direction);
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

void BatchDialog::NormaliseQuantity(int id) {
  SetRuleText(id, FitFixedPlaces(FieldText(id), PlacesIn(kBatchScaleDecimalsEdit)));
}

void BatchDialog::NormaliseField(int id) {
  switch (id) {
    case kBatchScaleEdit:
    case kBatchTotalScaleEdit:
      SetRuleText(id, FormatSixDigits(FieldText(id)));
      break;
    case kBatchScaleDecimalsEdit:
      SetRuleText(id, FormatPlaceCount(FieldText(id)));
      // The quantities are shown in the batch decimal places.
      NormaliseQuantity(kBatchQuantityEdit);
      NormaliseQuantity(kBatchPrebatchEdit);
      NormaliseQuantity(kBatchCorrectionValueEdit);
      break;
    case kBatchTotalScaleDecimalsEdit:
      SetRuleText(id, FormatPlaceCount(FieldText(id)));
      break;
    case kBatchQuantityEdit:
    case kBatchPrebatchEdit:
    case kBatchCorrectionValueEdit:
      NormaliseQuantity(id);
      break;
  }
}

void BatchDialog::NormaliseAll() {
  if (!settings_) return;
  const InstrumentSettings& s = *settings_;
  if (s.batchScalePresent) {
    NormaliseField(kBatchScaleEdit);
    NormaliseField(kBatchScaleDecimalsEdit);
    NormaliseField(kBatchQuantityEdit);
  }
  if (s.prebatchPresent) NormaliseField(kBatchPrebatchEdit);
  if (s.batchCorrectionPresent) NormaliseField(kBatchCorrectionValueEdit);
  if (s.totalScalePresent) {
    NormaliseField(kBatchTotalScaleEdit);
    NormaliseField(kBatchTotalScaleDecimalsEdit);
  }
}

// Shows the settings block on the controls; absent groups are hidden and
// their members keep what they held.
void BatchDialog::RefreshView() {
  if (!settings_) return;
  const InstrumentSettings& s = *settings_;
  if (s.scaleModePresent) scaleMode = s.scaleMode;
  ShowControls({kBatchScaleModeLabel, kBatchMultiplyRadio, kBatchDivideRadio, kBatchScaleModeFrame},
               s.scaleModePresent);
  if (s.batchScalePresent) {
    batchFactorText = Decoded(s.batchScaleFactor);
    batchPlacesText = QString::number(s.batchDecimalPlaces);
    batchQtyText = Decoded(s.batchQuantity);
    direction = s.batchDirection;
  }
  ShowControls({kBatchScaleFrame, kBatchScaleLabel, kBatchScaleEdit, kBatchScaleDecimalsLabel,
                kBatchScaleDecimalsEdit, kBatchCountFrame, kBatchQuantityLabel, kBatchQuantityEdit,
                kBatchDirectionLabel, kBatchUpRadio, kBatchDownRadio},
               s.batchScalePresent);
  if (s.totalScalePresent) {
    totalFactorText = Decoded(s.totalScaleFactor);
    totalPlacesText = QString::number(s.totalDecimalPlaces);
  }
  ShowControls({kBatchTotalScaleFrame, kBatchTotalScaleLabel, kBatchTotalScaleEdit, kBatchTotalScaleDecimalsLabel,
                kBatchTotalScaleDecimalsEdit},
               s.totalScalePresent);
  if (s.prebatchPresent) prebatchText = Decoded(s.prebatchQuantity);
  ShowControls({kBatchPrebatchFrame, kBatchPrebatchLabel, kBatchPrebatchEdit}, s.prebatchPresent);
  if (s.batchCorrectionPresent) {
    correctionMode = s.batchCorrectionMode;
    correctionText = Decoded(s.correctionValue);
  }
  ShowControls({kBatchCorrectionFrame, kBatchCorrectionOffRadio, kBatchCorrectionAutoRadio,
                kBatchCorrectionValueLabel, kBatchCorrectionValueEdit},
               s.batchCorrectionPresent);
  // Both captions follow the scale mode, hidden or not, so that they never
  // disagree.
  ShowScaleCaptions(scaleMode == kDivide);
  MembersToControls();
  LockDisplay();
}

void BatchDialog::EnableEditing(bool enable) {
  EnableControls({kBatchMultiplyRadio, kBatchDivideRadio, kBatchUpRadio, kBatchDownRadio, kBatchCorrectionOffRadio,
                  kBatchCorrectionAutoRadio, kBatchScaleEdit, kBatchScaleDecimalsEdit, kBatchQuantityEdit,
                  kBatchTotalScaleEdit, kBatchTotalScaleDecimalsEdit, kBatchPrebatchEdit, kBatchCorrectionValueEdit,
                  kBatchApplyButton, kBatchUndoButton},
                 enable);
}

bool BatchDialog::TakeEdits() {
  const QString texts[] = {batchFactorText, batchPlacesText, totalFactorText, totalPlacesText,
                           prebatchText,    batchQtyText,    correctionText};
  const int choices[] = {scaleMode, correctionMode, direction};
  ReadControls();
  const QString readTexts[] = {batchFactorText, batchPlacesText, totalFactorText, totalPlacesText,
                               prebatchText,    batchQtyText,    correctionText};
  const int readChoices[] = {scaleMode, correctionMode, direction};
  return !std::equal(std::begin(texts), std::end(texts), std::begin(readTexts)) ||
         !std::equal(std::begin(choices), std::end(choices), std::begin(readChoices));
}

// A radio group without a selection (-1) keeps the stored digit.
void BatchDialog::StoreSettings() {
  InstrumentSettings& s = *settings_;
  auto choice = [](int member, uint8_t& digit) {
    if (member >= 0) digit = static_cast<uint8_t>(member);
  };
  if (s.scaleModePresent) choice(scaleMode, s.scaleMode);
  if (s.batchScalePresent) {
    s.batchScaleFactor = EncodedNumber(batchFactorText);
    s.batchDecimalPlaces = static_cast<uint8_t>(ReadInteger(batchPlacesText.toStdString()));
    choice(direction, s.batchDirection);
    s.batchQuantity = EncodedText(batchQtyText);
  }
  if (s.totalScalePresent) {
    s.totalScaleFactor = EncodedNumber(totalFactorText);
    s.totalDecimalPlaces = static_cast<uint8_t>(ReadInteger(totalPlacesText.toStdString()));
  }
  if (s.prebatchPresent) s.prebatchQuantity = EncodedText(prebatchText);
  if (s.batchCorrectionPresent) {
    choice(correctionMode, s.batchCorrectionMode);
    s.correctionValue = EncodedText(correctionText);
  }
}

void BatchDialog::WriteParameters(SettingsWriter& writer) { WritePresent(writer, kBatchPageWrites, *settings_); }

#pragma once
// What the Batch and Rate pages share: both show a part of the instrument's
// stored settings, follow its lock state and write every present parameter
// back when something was edited.
//
// Shown: read the settings (up to three attempts), ask for the lock state,
// show and normalise the fields, start polling. Each poll: keep-alive step,
// then the lock query; becoming locked refreshes the view (dropping edits),
// becoming unlocked reads the settings again. Hidden: apply pending edits and
// poll nothing until shown again. A write stops at the first frame the
// instrument does not accept; the operator is told which setting that was,
// and the page reads back what the instrument really holds.

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "link/settings_writer.h"
#include "pages/polling_page.h"
#include "protocol/instrument_settings.h"

class FactorPage : public PollingPage {
 public:
  // The page's three lock texts, by the lock state each belongs to.
  struct LockTexts {
    int controlNotEnabled;
    int batchInProgress;
    int setModeActive;
  };
  // focusOnEnter: the control that takes the focus once the page has shown
  // the settings (0: none).
  FactorPage(const DialogTemplate& dialogTemplate, InstrumentLink& link, LockTexts lockTexts, int applyButton,
             int undoButton, int focusOnEnter);

  uint8_t lockState = 1;  // the last lock state taken over

  // The settings read (up to three attempts), the lock query and the view
  // refreshed: run when the page is shown, when the instrument becomes
  // unlocked and after a refused write.
  void Enter();

 protected:
  void OnInitDialog() override;
  void OnShowWindow(bool shown) override;
  void OnCommand(int id, Notify code) override;
  void OnFocus(int id, bool gained) override;
  void OnMessage(int message, intptr_t wParam, intptr_t lParam) override;
  void OnOk() override { FocusNextControl(); }  // Enter moves on to the next field
  void OnCancel() override {}

  // --- the page's own steps
  // Shows the settings block on the controls, then LockDisplay().
  virtual void RefreshView() = 0;
  virtual void NormaliseAll() = 0;
  // A field lost the focus; ids that are no field of the page are ignored.
  virtual void NormaliseField(int id) = 0;
  virtual void EnableEditing(bool enable) = 0;
  // The data exchange, for pages with a control the bind table lacks.
  virtual void ReadControls() { ControlsToMembers(); }
  // Keeps copies of the members, reads the controls; true when anything
  // differs. A group without a selection keeps its member's value.
  virtual bool TakeEdits() = 0;
  virtual void StoreSettings() = 0;
  // Every present parameter in the order the instrument expects.
  virtual void WriteParameters(SettingsWriter& writer) = 0;
  // A click on a control other than Apply and Undo.
  virtual void OnClicked(int /*id*/) {}

  void LockDisplay();
  // The rule text of a field, normalised in place.
  void SetRuleText(int id, const std::string& text) { SetText(id, QString::fromStdString(text)); }
  std::string FieldText(int id) const { return Text(id).toStdString(); }
  // The decimal places a field's text gives.
  int PlacesIn(int id) const;

  InstrumentSettings* settings_ = nullptr;  // taken on every show or hide

 private:
  void Poll();
  void Apply();
  void Undo();
  // Stores and sends the edits; a refusal is reported and the settings are
  // read again.
  void Write();
  void ReportRefusal(uint8_t code);
  LockTexts lockTexts_;
  int applyButton_;
  int undoButton_;
  int focusOnEnter_;
};

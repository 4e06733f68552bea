#pragma once
// What the Batch and Rate pages share: both show a part of the instrument's
// stored settings, follow its lock state and write the page's parameters
// back when something was edited.
//
// Shown: read the settings (up to three attempts), ask for the lock state,
// show the fields, start polling. Settings that cannot be read leave the
// page with nothing to edit, the status line says so and every poll that
// hears the instrument reads again. With no instrument the fields are
// empty and nothing can be edited. Each poll: keep-alive step, then the lock
// query; becoming locked shows the instrument's values again (dropping
// edits), becoming unlocked reads the settings again; a query without an
// answer changes nothing, and after repeated silence the page says so.
// Hidden: apply pending edits and poll nothing until shown again. A write
// is planned whole at the click and stops at the first frame that does not
// go through; the operator is told which setting that was and why.

#include <QString>
#include <cstdint>
#include <span>

#include "link/settings_writer.h"
#include "pages/lock_watch.h"
#include "pages/page_host.h"
#include "pages/polling_page.h"
#include "pages/setting_fields.h"
#include "protocol/instrument_settings.h"

class FactorPage : public PollingPage {
 public:
  // The page's lock texts, by the lock state each belongs to, and the text
  // shown in their place while the instrument does not answer.
  struct LockTexts {
    int controlNotEnabled;
    int batchInProgress;
    int setModeActive;
    int notAnswering;
  };
  // focusOnEnter: the control that takes the focus once the page has shown
  // the settings (0: none). writeOrder: the page's parameters in the order
  // the instrument expects them.
  FactorPage(const DialogTemplate& dialogTemplate, InstrumentLink& link, PageHost& host, LockTexts lockTexts,
             int applyButton, int undoButton, int focusOnEnter, std::span<const uint8_t> writeOrder);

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
  // Shows or hides the groups the instrument has, and the captions that
  // follow the block.
  virtual void ShowGroups() = 0;
  virtual void EnableEditing(bool enable) = 0;
  // A click on a control other than Apply and Undo.
  virtual void OnClicked(int /*id*/) {}

  // The instrument's values on the controls, then the lock display.
  void RefreshView();
  void LockDisplay();

  SettingFields fields_{*this};
  InstrumentSettings* settings_ = nullptr;  // taken on every show or hide

 private:
  void Poll();
  void Apply();
  // Sends the planned writes; the block then holds `wanted`, or, after a
  // refusal, what the instrument reports again.
  void Write(const std::vector<PlannedWrite>& plan, const InstrumentSettings& wanted);
  // The lock state as asked now; kNoAnswer leaves lockState alone.
  void TakeLockState(int now);
  // No instrument: empty fields, no lock text, nothing to edit.
  void ShowNothingConnected();
  // The status line tells whether the settings could not be read.
  void SayUnread(bool unread);
  PageHost& host_;
  LockTexts lockTexts_;
  int applyButton_;
  int undoButton_;
  int focusOnEnter_;
  std::span<const uint8_t> writeOrder_;
  LockWatch lockWatch_;
  // The fields show a complete read of the instrument's settings (or what
  // was written since), not what an earlier visit left.
  bool viewCurrent_ = false;
  bool noInstrument_ = false;
};

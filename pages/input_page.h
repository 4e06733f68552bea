#pragma once
// The Input page: the instrument's input type and input sensitivity. While
// the operator adjusts the sensitivity (after Unlock) the page shows the live
// scaled rate, the input frequency worked back from it and the total count.
// A locked instrument disables the page and a text says why. Settings that
// cannot be read leave nothing to edit, the status line says so and the
// polls that hear the instrument read again; with no instrument the page is
// empty and offers nothing.

#include <QString>
#include <cstdint>
#include <initializer_list>

#include "pages/lock_watch.h"
#include "pages/page_host.h"
#include "pages/polling_page.h"
#include "protocol/instrument_settings.h"
#include "resources/ids/input_page_ids.h"

class InputDialog : public PollingPage {
 public:
  InputDialog(InstrumentLink& link, PageHost& host);

  // Bound to the controls.
  QString scaledRateText;   // kInputScaledRateEdit
  QString frequencyText;    // kInputFrequencyEdit
  QString sensitivityText;  // kInputSensitivityEdit
  QString inputTotalText;   // kInputTotalEdit
  int inputType = 0;        // the input type radio group, 0..3

  // What Undo goes back to; -1 when the instrument reported a value the
  // page does not offer, which Undo then leaves alone.
  int savedSensitivity = -1;
  int savedInputType = -1;
  uint8_t lockState = 1;  // the last lock state seen
  bool unlocked = false;  // the sensitivity adjustment is in progress
  float rateFactor = 0;   // taken when the adjustment starts
  float rateOffset = 0;

  // The last trackbar position acted on, shared by every Input page; no
  // real position at start, so the first move always counts.
  static int lastSliderPosition;

 protected:
  void OnInitDialog() override;
  void OnShowWindow(bool shown) override;
  void OnCommand(int id, Notify code) override;
  void OnMessage(int message, intptr_t wParam, intptr_t lParam) override;
  void OnScroll(int id, int position) override;
  void OnOk() override {}      // Enter does nothing on this page
  void OnCancel() override {}  // nor does Esc

 private:
  void Enter();
  void RefreshView();
  void LockDisplay();
  // The lock state as asked now; kNoAnswer leaves lockState alone.
  void TakeLockState(int now);
  LockWatch lockWatch_;
  void Poll();
  void LiveReadings();
  void UnlockOrLock();
  void Unlock();
  void Lock();
  void SensitivityMove();
  void Apply();
  void Undo();
  void ResetTotal();

  // Leaves the adjustment: the end-of-writes frame, locked-view controls.
  void EndAdjustment();
  void ShowLockedView();
  // No instrument: empty fields, no lock text, nothing to edit.
  void ShowNothingConnected();
  // The status line tells whether the settings could not be read.
  void SayUnread(bool unread);
  // Takes the radio group's choice; when it differs from the '2' field,
  // stores and sends it, closed by the end-of-writes frame. False when the
  // instrument refused either frame.
  bool SendChangedInputType();
  // A digit write, then (when asked) the end-of-writes frame; false at the
  // first frame the instrument did not acknowledge.
  bool WriteDigit(uint8_t code, int value);
  bool EndWrites();

  InstrumentSettings* settings_ = nullptr;  // taken on every show or hide
  PageHost& host_;
  // The controls show a complete read of the instrument's settings.
  bool viewCurrent_ = false;
  bool noInstrument_ = false;
};

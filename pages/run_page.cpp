#include "pages/run_page.h"

#include <string>

#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/exchanges.h"
#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/lock_state.h"
#include "link/settings_writer.h"
#include "pages/setting_names.h"
#include "pages/typed_number.h"
#include "platform/responder.h"
#include "protocol/numeric_rules.h"
#include "protocol/parameter_display.h"
#include "protocol/typed_entry.h"
#include "resources/strings.h"
#include "protocol/value_field.h"
#include "resources/dialog_templates.h"

namespace {

// Batch commands and reading selections are answered with one byte, which
// the page does not look at.
constexpr int kCommandReply = 1;

// Reading numbers of the show-reading command, by the field the focus
// entered.
constexpr int kShowRate = 0;
constexpr int kShowBatchTarget = 1;
constexpr int kShowStatus = 2;
constexpr int kShowTotalCount = 3;

}  // namespace

RunDialog::RunDialog(InstrumentLink& link) : PollingPage(*FindDialogTemplate(kRunPage), kRunPollMs, link) {
  BindText(kRunStatusEdit, &statusText);
  BindText(kRunBatchTargetEdit, &batchTargetText);
  BindText(kRunBatchCountEdit, &batchCountText);
  BindText(kRunRateEdit, &rateText);
  BindText(kRunTotalCountEdit, &totalCountText);
}

bool RunDialog::InstrumentConnected() const { return link_.Created && (link_.LinkOpen || link_.NetworkMode); }

void RunDialog::OnShowWindow(bool shown) {
  if (!shown) {
    // Also when the instrument went away while the page was shown: a
    // hidden page never polls.
    StopPolling();
    if (link_.Created) WaitIdle(link_);
    ReadingsStopped();
    return;
  }
  if (!InstrumentConnected()) return;

  // The target's decimal places come from the settings; another instrument
  // connected since they were read has its own.
  InstrumentSettings& settings = link_.Settings;
  if (!settings.loaded || settingsReadFor_ != link_.CurrentNameIndex) {
    SingleExchange exchange(link_);
    if (ReadSettings(link_, settings)) settingsReadFor_ = link_.CurrentNameIndex;
  }

  // A target left open without losing the focus (the window was not
  // active) is dropped, so that the polled target and "Unlock" come back.
  if (editingTarget) CloseEditor();
  ShowControl(kRunBatchTargetEditor, false);
  StartPolling();
  SetFocus(kRunStartButton);
}

void RunDialog::OnMessage(int message, intptr_t, intptr_t) {
  if (message == PollTick) Poll();
}

void RunDialog::OnCommand(int id, Notify code) {
  if (code != Notify::Clicked) return;
  if (id == kRunStartButton) SendCommand(kStartBatch);
  if (id == kRunResetButton) SendCommand(kResetBatch);
  if (id == kRunStopButton) SendCommand(kStopBatch);
  if (id == kRunUnlockButton) EditBatchTarget();
}

void RunDialog::OnFocus(int id, bool gained) {
  if (!gained) {
    if (id == kRunBatchTargetEditor && editingTarget) EditBatchTarget();
    return;
  }
  if (id == kRunRateEdit) SelectReading(kShowRate);
  if (id == kRunBatchTargetEdit) SelectReading(kShowBatchTarget);
  if (id == kRunStatusEdit) SelectReading(kShowStatus);
  if (id == kRunTotalCountEdit) SelectReading(kShowTotalCount);
  if (id == kRunBatchCountEdit) SetFocus(kRunStartButton);
}

void RunDialog::OnOk() { SetFocus(kRunStartButton); }

// One poll: ask for the readings, show what came. A failed send leaves the
// fields alone; a failed read rewrites them with the texts they had.
//
// A relay unit whose connection ends is not looked after here. The first
// poll after the end may still go out and wait its 500 ms for a record; the
// next send fails and marks the unit failed, and every poll after that fails
// at once, leaving the last readings and "Connected to" on screen. A unit
// that calls back gets a new slot; this page keeps asking the old one.
// Failed and new units are the Connection page's to handle: shown, it drops
// the failed unit, rescans and lets the operator choose again. A device
// arrival or removal rescans as well and picks the instrument up in its new
// slot.
void RunDialog::Poll() {
  if (!IsShown()) return;  // a tick still queued when the page was left
  if (link_.Scanning) return;  // the scan holds BusyLong until it ends
  link_.BusyLong = 0;
  uint8_t frame[kMinFrameBuffer];
  BuildCommand(frame, kReadingsRequest);
  bool sent;
  {
    SingleExchange exchange(link_);
    sent = SendText(link_, frame, false);
  }
  if (!sent) return ReadingsStopped();
  ReadingSet readings;
  if (ReadReadings(link_, readings)) {
    ShowReadings(readings);
    if (observer_) observer_->ReadingsTaken(readings);
  } else {
    ReadingsStopped();
  }
  MembersToControls();
}

void RunDialog::ReadingsStopped() {
  if (observer_) observer_->ReadingsStopped();
}

// Rate and total count are shown only when the instrument sends them; the
// other readings keep their text while absent.
void RunDialog::ShowReadings(const ReadingSet& readings) {
  if (readings.batchStatus.present) statusText = QString::fromStdString(readings.batchStatus.text);
  if (readings.batchCount.present) batchCountText = QString::fromStdString(readings.batchCount.text);
  if (readings.batchTarget.present) batchTargetText = QString::fromStdString(readings.batchTarget.text);
  if (readings.rate.present) rateText = QString::fromStdString(readings.rate.text);
  if (readings.totalCount.present) totalCountText = QString::fromStdString(readings.totalCount.text);
  ShowControl(kRunRateLabel, readings.rate.present);
  ShowControl(kRunRateEdit, readings.rate.present);
  ShowControl(kRunTotalCountLabel, readings.totalCount.present);
  ShowControl(kRunTotalCountEdit, readings.totalCount.present);
}

// A one-frame command as an operation of its own: polling stops, a running
// poll ends first, and an immediate poll afterwards shows the effect.
void RunDialog::SendCommand(uint8_t command) {
  {
    LongOperation operation(*this);
    // A frame now would land in the middle of an exchange still running.
    if (operation.Idle()) {
      link_.BusyLong = 0;
      uint8_t frame[kMinFrameBuffer];
      BuildCommand(frame, command);
      SingleExchange exchange(link_);
      Transact(link_, frame, kCommandReply);
    }
  }
  if (!IsShown()) StopPolling();  // the page was left while it waited
}

// The instrument's display shows the reading the operator clicked; the
// field itself never keeps the focus.
void RunDialog::SelectReading(int reading) {
  {
    LongOperation operation(*this);
    if (operation.Idle()) {
      link_.BusyLong = 0;
      uint8_t frame[kMinFrameBuffer];
      if (BuildShowReading(frame, reading) > 0) {
        SingleExchange exchange(link_);
        Transact(link_, frame, kCommandReply);
      }
    }
  }
  if (!IsShown()) StopPolling();
  SetFocus(kRunStartButton);
}

// "Unlock" opens the editor, the editor losing the focus commits it; each
// time only while the instrument's lock state allows it. Only a target the
// operator changed is written, and only one its field can hold. Polling
// goes on.
void RunDialog::EditBatchTarget() {
  if (editingTarget && Text(kRunBatchTargetEditor) == targetOpenedWith_) {
    CloseEditor();
    return;
  }
  std::string target;
  if (editingTarget) {
    target = CheckedTarget();
    if (target.empty()) {
      CloseEditor();
      return;
    }
  }
  int lockState = kNoAnswer;  // no exchange possible: not known
  if (WaitIdle(link_)) {
    link_.BusyLong = 0;
    SingleExchange exchange(link_);
    lockState = ReadLockState(link_);
  }
  bool allowed = TargetEditingAllowed(lockState);
  if (!editingTarget) {
    if (allowed) OpenEditor();
  } else {
    if (allowed) WriteBatchTarget(target);
    CloseEditor();
  }
  if (IsShown()) StartPolling();
}

std::string RunDialog::CheckedTarget() {
  const QString typed = Text(kRunBatchTargetEditor);
  InstrumentSettings& settings = link_.Settings;
  if (!settings.loaded || settingsReadFor_ != link_.CurrentNameIndex) {
    SingleExchange exchange(link_);
    if (ReadSettings(link_, settings)) settingsReadFor_ = link_.CurrentNameIndex;
  }
  const SettingsParameter& quantity = *FindSettingsParameter(param::kBatchQuantity);
  if (!settings.loaded) {
    CurrentResponder().ShowMessage(FormatMessage(kWriteUnansweredString, u"batch target"));
    return {};
  }
  const TypedEntry entry = EnterQuantity(TypedNumber(typed), ShownPlaces(quantity, settings));
  if (!entry.accepted) {
    SetText(kRunBatchTargetEditor, targetOpenedWith_);
    CurrentResponder().ShowMessage(FormatMessage(kValueDoesNotFitString, u"batch target", typed.toStdU16String(),
                                                 QString::fromStdString(entry.largest).toStdU16String()));
    return {};
  }
  return entry.text;
}

void RunDialog::OpenEditor() {
  editingTarget = true;
  // The editor takes the focus before "Unlock" goes, so the focus does not
  // pass through the readings on its way.
  targetOpenedWith_ = batchTargetText;
  SetText(kRunBatchTargetEditor, batchTargetText);
  ShowControl(kRunBatchTargetEditor, true);
  SetFocus(kRunBatchTargetEditor);
  SelectAllText(kRunBatchTargetEditor);
  ShowControl(kRunBatchTargetEdit, false);
  ShowControl(kRunUnlockButton, false);
}

// The checked target in the instrument's form, written as the batch
// quantity and, once accepted, stored in the settings.
void RunDialog::WriteBatchTarget(const std::string& canonical) {
  SetText(kRunBatchTargetEditor, QString::fromStdString(canonical));
  ValueBytes field{};
  EncodeText(field.data(), canonical);
  SettingsWriter writer(link_);
  {
    SingleExchange exchange(link_);
    writer.Value(param::kBatchQuantity, field);
  }
  if (!writer.Refused()) {
    link_.Settings.batchQuantity = field;
    return;
  }
  CurrentResponder().ShowMessage(FormatMessage(WriteEndString(writer.End()), u"batch target"));
}

void RunDialog::CloseEditor() {
  editingTarget = false;  // first: hiding the editor may take its focus
  ShowControl(kRunUnlockButton, true);
  ShowControl(kRunBatchTargetEdit, true);
  ShowControl(kRunBatchTargetEditor, false);
}

#include "pages/run_page.h"

#include <algorithm>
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

// Readings older than this are no longer shown as current.
constexpr std::chrono::seconds kReadingsStaleAfter{1};
constexpr char kClockFormat[] = "HH:mm:ss";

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

RunDialog::RunDialog(InstrumentLink& link, PageHost& host)
    : PollingPage(*FindDialogTemplate(kRunPage), kRunPollMs, link), host_(host) {
  BindText(kRunStatusEdit, &statusText);
  BindText(kRunBatchTargetEdit, &batchTargetText);
  BindText(kRunBatchCountEdit, &batchCountText);
  BindText(kRunRateEdit, &rateText);
  BindText(kRunTotalCountEdit, &totalCountText);
}

bool RunDialog::HasInstrument() const { return link_.Created && (link_.LinkOpen || link_.NetworkMode); }

void RunDialog::InstrumentConnected() {
  if (IsShown() && !TimerRunning(PollTimer)) OnShowWindow(true);
}

void RunDialog::OnShowWindow(bool shown) {
  if (!shown) {
    // Also when the instrument went away while the page was shown: a
    // hidden page never polls.
    StopPolling();
    if (link_.Created) WaitIdle(link_);
    if (observer_) observer_->ReadingsStopped();
    if (stale_) host_.ShowPageNotice({});
    return;
  }
  if (!HasInstrument()) return ShowNothingConnected();
  EnableActions(true);
  // What an earlier visit left gets a second to be renewed.
  GreyReadings(false);
  shownAt_ = std::chrono::steady_clock::now();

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

// One poll: ask for the readings, show what came. A failed send or read
// keeps the last good texts, greyed once they are a second old.
//
// A relay unit whose connection ends is not looked after here. The first
// poll after the end may still go out and wait its 500 ms for a record; the
// next send fails and marks the unit failed, and every poll after that fails
// at once, leaving the last readings greyed. A unit that calls back gets a
// new slot; this page keeps asking the old one. Failed and new units are
// the Connection page's to handle: shown, it drops the failed unit, rescans
// and lets the operator choose again. A device arrival or removal rescans
// as well and picks the instrument up in its new slot.
void RunDialog::Poll() {
  if (!IsShown()) return;  // a tick still queued when the page was left
  if (link_.Scanning) return;  // the scan holds BusyLong until it ends
  if (!HasInstrument()) {
    StopPolling();  // InstrumentConnected starts it again
    return ShowNothingConnected();
  }
  link_.BusyLong = 0;
  uint8_t frame[kMinFrameBuffer];
  BuildCommand(frame, kReadingsRequest);
  bool sent;
  {
    SingleExchange exchange(link_);
    sent = SendText(link_, frame, false);
  }
  if (!sent) return NoReading();
  ReadingSet readings;
  if (ReadReadings(link_, readings)) {
    ShowReadings(readings);
    ReadingTaken();
    if (observer_) observer_->ReadingsTaken(readings);
  } else {
    NoReading();
  }
  MembersToControls();
}

void RunDialog::ReadingTaken() {
  lastReading_ = std::chrono::steady_clock::now();
  lastReadingAt_ = QTime::currentTime();
  readingFrom_ = link_.CurrentNameIndex;
  if (!stale_) return;
  GreyReadings(false);
  host_.ShowPageNotice({});
}

// Measured on the poll's own ticks: a second after the last good reading
// (or after the page was shown) the readings are marked as old.
void RunDialog::NoReading() {
  if (observer_) observer_->ReadingsStopped();
  const auto since = std::max(lastReading_, shownAt_);
  if (std::chrono::steady_clock::now() - since < kReadingsStaleAfter) return;
  GreyReadings(true);
  host_.ShowPageNotice(NoReadingNotice());
}

std::u16string RunDialog::NoReadingNotice() const {
  const std::u16string name = host_.InstrumentNames().FriendlyName(link_.CurrentNameIndex);
  if (readingFrom_ != link_.CurrentNameIndex || !lastReadingAt_.isValid()) return FormatMessage(kNoReadingString, name);
  return FormatMessage(kNoReadingSinceString, name, lastReadingAt_.toString(kClockFormat).toStdU16String());
}

void RunDialog::GreyReadings(bool grey) {
  stale_ = grey;
  EnableReadingFields(!grey);
}

// A disabled field keeps its text readable, in grey.
void RunDialog::EnableReadingFields(bool enable) {
  EnableControls({kRunStatusEdit, kRunBatchTargetEdit, kRunBatchCountEdit, kRunRateEdit, kRunTotalCountEdit}, enable);
}

void RunDialog::EnableActions(bool enable) {
  EnableControls({kRunStartButton, kRunResetButton, kRunStopButton, kRunUnlockButton, kRunBatchTargetEditor}, enable);
}

void RunDialog::ShowNothingConnected() {
  if (stale_) host_.ShowPageNotice({});
  if (editingTarget) CloseEditor();
  statusText.clear();
  batchTargetText.clear();
  batchCountText.clear();
  rateText.clear();
  totalCountText.clear();
  MembersToControls();
  stale_ = false;  // nothing to say of readings without an instrument
  EnableReadingFields(false);
  EnableActions(false);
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

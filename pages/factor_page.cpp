#include "pages/factor_page.h"

#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/exchanges.h"
#include "pages/setting_names.h"
#include "platform/responder.h"
#include "protocol/lock_state.h"
#include "resources/strings.h"

namespace {

constexpr int kSettingsAttempts = 3;

}  // namespace

FactorPage::FactorPage(const DialogTemplate& dialogTemplate, InstrumentLink& link, PageHost& host,
                       LockTexts lockTexts, int applyButton, int undoButton, int focusOnEnter,
                       std::span<const uint8_t> writeOrder)
    : PollingPage(dialogTemplate, kPagePollMs, link),
      host_(host),
      lockTexts_(lockTexts),
      applyButton_(applyButton),
      undoButton_(undoButton),
      focusOnEnter_(focusOnEnter),
      writeOrder_(writeOrder) {}

// Nothing is known of the instrument yet: no lock text, nothing to edit.
void FactorPage::OnInitDialog() {
  EnableEditing(false);
  ShowControls({lockTexts_.controlNotEnabled, lockTexts_.batchInProgress, lockTexts_.setModeActive,
                lockTexts_.notAnswering},
               false);
}

void FactorPage::OnShowWindow(bool shown) {
  settings_ = &link_.Settings;
  WaitIdle(link_);
  if (shown) return Enter();
  host_.ShowPageNotice({});  // what the page said was about itself
  ApplyOnHide([this] { Apply(); });
}

void FactorPage::OnCommand(int id, Notify code) {
  if (code != Notify::Clicked) return;
  if (id == applyButton_) return Apply();
  if (id == undoButton_) return RefreshView();
  OnClicked(id);
}

void FactorPage::OnFocus(int id, bool gained) {
  if (!gained && settings_) fields_.Normalise(id, *settings_);
}

void FactorPage::OnMessage(int message, intptr_t, intptr_t) {
  if (message == PollTick) Poll();
}

void FactorPage::RefreshView() {
  if (!settings_) return;
  fields_.Show(*settings_);
  ShowGroups();
  LockDisplay();
}

void FactorPage::LockDisplay() {
  if (!settings_) return;
  // Without an instrument there is no lock state to tell.
  const bool silent = !noInstrument_ && lockWatch_.Silent();
  const bool locked = !noInstrument_ && !silent;
  EnableEditing(viewCurrent_ && SettingsEditingAllowed(lockState));
  ShowControl(lockTexts_.batchInProgress, locked && lockState == kBatchInProgress);
  ShowControl(lockTexts_.setModeActive, locked && lockState == kSetModeActive);
  ShowControl(lockTexts_.controlNotEnabled, locked && lockState == kControlInputOff);
  ShowControl(lockTexts_.notAnswering, silent);
}

void FactorPage::ShowNothingConnected() {
  noInstrument_ = true;
  viewCurrent_ = false;
  fields_.Clear();
  LockDisplay();
  SayUnread(false);
}

void FactorPage::SayUnread(bool unread) {
  if (!IsShown()) return;  // a hidden page has nothing to say
  const std::u16string name = host_.InstrumentNames().FriendlyName(link_.CurrentNameIndex);
  host_.ShowPageNotice(unread ? FormatMessage(kSettingsUnreadString, name) : std::u16string());
}

void FactorPage::TakeLockState(int now) {
  if (lockWatch_.Take(now, lockState)) LockDisplay();
}

void FactorPage::Enter() {
  link_.BusyLong = 0;
  if (!settings_) return;
  if (!InstrumentCurrent()) {
    ShowNothingConnected();
    if (IsShown()) StartPolling();  // the poll that finds an instrument enters again
    return;
  }
  noInstrument_ = false;
  settings_->loaded = 0;
  for (int attempt = 0; attempt < kSettingsAttempts && !settings_->loaded; ++attempt) ReadSettings(link_, *settings_);
  // Without the settings what the page shows may be another moment's: it
  // offers nothing to edit or write, the operator is told, and the next
  // poll that hears the instrument tries again.
  viewCurrent_ = settings_->loaded != 0;
  SayUnread(!viewCurrent_);
  if (!viewCurrent_) {
    EnableEditing(false);
    if (IsShown()) StartPolling();
    return;
  }
  {
    SingleExchange exchange(link_);
    TakeLockState(ReadLockState(link_));
  }
  RefreshView();
  if (!IsShown()) return;
  if (focusOnEnter_) SetFocus(focusOnEnter_);
  StartPolling();
}

void FactorPage::Poll() {
  // Ticks queued before the page was hidden find it hidden.
  if (!IsShown()) return;
  if (!KeepAliveStep(link_)) return;
  if (!InstrumentCurrent()) {
    if (!noInstrument_) ShowNothingConnected();
    return;
  }
  int now;
  {
    SingleExchange exchange(link_);
    now = ReadLockState(link_);
  }
  // Silence is no lock: the edits and the state stay as they are.
  if (now == kNoAnswer) return TakeLockState(now);
  if (!viewCurrent_) {
    TakeLockState(now);
    return Enter();
  }
  const int before = lockState;
  TakeLockState(now);
  if (before == kUnlocked && now != kUnlocked) {
    // Locked: the view goes back to the instrument's values, edits are dropped.
    RefreshView();
  } else if (before != kUnlocked && now == kUnlocked) {
    Enter();
  }
  // From one locked state to another nothing changes on screen.
}

// The frames are planned from the fields as they stand at the click, before
// anything is sent.
void FactorPage::Apply() {
  if (!settings_ || !viewCurrent_ || !SettingsEditingAllowed(lockState)) return;
  if (!fields_.CheckAll(*settings_) || !fields_.Edited()) return;
  InstrumentSettings wanted = fields_.WithEdits(*settings_);
  wanted.loaded = 0;
  Write(PlanWrites(writeOrder_, wanted), wanted);
}

void FactorPage::Write(const std::vector<PlannedWrite>& plan, const InstrumentSettings& wanted) {
  SettingsWriter writer(link_);
  {
    WriteUnderWay writing(link_);
    LongOperation operation(*this, LongOperation::Afterwards::StayStopped);
    settings_->loaded = 0;
    writer.Send(plan);
    writer.Close();
  }
  if (writer.Refused()) {
    CurrentResponder().ShowMessage(FormatMessage(WriteEndString(writer.End()), SettingName(writer.RefusedCode())));
    // A refusal: show what the instrument really holds. Silence or a lost
    // instrument: keep the operator's edits on screen for another Apply.
    if (writer.End() == WriteEnd::kRefused) return Enter();
    if (IsShown()) StartPolling();
    return;
  }
  *settings_ = wanted;
  RefreshView();
  if (IsShown()) StartPolling();
}

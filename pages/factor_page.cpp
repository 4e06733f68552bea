#include "pages/factor_page.h"

#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/exchanges.h"
#include "platform/responder.h"
#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/lock_state.h"
#include "protocol/number_text.h"
#include "protocol/numeric_rules.h"
#include "resources/strings.h"

namespace {

constexpr int kSettingsAttempts = 3;
// Lock states with a text of their own besides a running batch
// (protocol/lock_state.h): kSetModeActive and kControlInputOff.

// How the operator knows each parameter the two pages write.
struct SettingName {
  uint8_t code;
  const char16_t* name;
};
constexpr SettingName kSettingNames[] = {
    {param::kScaleMode, u"scale mode"},
    {param::kBatchScale, u"batch scale factor"},
    {param::kBatchDecimals, u"batch decimal places"},
    {param::kBatchQuantity, u"batch quantity"},
    {param::kBatchDirection, u"batch direction"},
    {param::kTotalScale, u"total scale factor"},
    {param::kTotalDecimals, u"total decimal places"},
    {param::kPrebatch, u"prebatch quantity"},
    {param::kCorrectionMode, u"batch correction mode"},
    {param::kCorrectionValue, u"batch correction value"},
    {param::kRateFactor, u"rate factor"},
    {param::kRateDecimals, u"rate decimal places"},
    {param::kRateOffset, u"rate offset"},
    {param::kAlarm1High, u"alarm 1 low/high choice"},
    {param::kAlarm1Level, u"alarm 1 level"},
    {param::kAlarm2High, u"alarm 2 low/high choice"},
    {param::kAlarm2Level, u"alarm 2 level"},
    {param::kUpdateTime, u"update time"},
    {param::kWaitTime, u"wait time"},
    {param::kDigitalScaling, u"digital scaling"},
    {param::kAnalogueMode, u"analogue output mode"},
    {param::kAnalogueReference, u"analogue output reference"},
    {param::kAnalogueFullScale, u"analogue output full scale"},
    {param::kStreamEnd, u"end of the settings group"},
};

std::u16string NameOf(uint8_t code) {
  for (const SettingName& s : kSettingNames)
    if (s.code == code) return s.name;
  return u"setting";
}

}  // namespace

int FactorPage::PlacesIn(int id) const { return ReadInteger(FieldText(id)); }

FactorPage::FactorPage(const DialogTemplate& dialogTemplate, InstrumentLink& link, LockTexts lockTexts,
                       int applyButton, int undoButton, int focusOnEnter)
    : PollingPage(dialogTemplate, kPagePollMs, link),
      lockTexts_(lockTexts),
      applyButton_(applyButton),
      undoButton_(undoButton),
      focusOnEnter_(focusOnEnter) {}

// Nothing is known of the instrument yet: no lock text, nothing to edit.
void FactorPage::OnInitDialog() {
  EnableEditing(false);
  ShowControls({lockTexts_.controlNotEnabled, lockTexts_.batchInProgress, lockTexts_.setModeActive}, false);
}

void FactorPage::OnShowWindow(bool shown) {
  settings_ = &link_.Settings;
  WaitIdle(link_);
  if (shown) return Enter();
  ApplyOnHide([this] { Apply(); });
}

void FactorPage::OnCommand(int id, Notify code) {
  if (code != Notify::Clicked) return;
  if (id == applyButton_) return Apply();
  if (id == undoButton_) return Undo();
  OnClicked(id);
}

void FactorPage::OnFocus(int id, bool gained) {
  if (!gained) NormaliseField(id);
}

void FactorPage::OnMessage(int message, intptr_t, intptr_t) {
  if (message == PollTick) Poll();
}

void FactorPage::LockDisplay() {
  if (!settings_) return;
  EnableEditing(SettingsEditingAllowed(lockState));
  ShowControl(lockTexts_.batchInProgress, lockState == kBatchInProgress);
  ShowControl(lockTexts_.setModeActive, lockState == kSetModeActive);
  ShowControl(lockTexts_.controlNotEnabled, lockState == kControlInputOff);
}

void FactorPage::Enter() {
  link_.BusyLong = 0;
  if (!settings_) return;
  settings_->loaded = 0;
  for (int attempt = 0; attempt < kSettingsAttempts && !settings_->loaded; ++attempt) ReadSettings(link_, *settings_);
  // Without the settings the page stays as it was; a poll that sees the
  // instrument unlocked tries again, since the lock state is left alone.
  if (!settings_->loaded) return;
  {
    SingleExchange exchange(link_);
    lockState = static_cast<uint8_t>(ReadLockState(link_));
  }
  RefreshView();
  NormaliseAll();
  ReadControls();
  if (!IsShown()) return;
  if (focusOnEnter_) SetFocus(focusOnEnter_);
  StartPolling();
}

void FactorPage::Poll() {
  // Ticks queued before the page was hidden find it hidden.
  if (!IsShown()) return;
  if (!KeepAliveStep(link_)) return;
  if (!InstrumentCurrent()) return;
  int now;
  {
    SingleExchange exchange(link_);
    now = ReadLockState(link_);
  }
  if (lockState == kUnlocked && now != kUnlocked) {
    // Locked: the view goes back to the settings block, edits are dropped.
    lockState = static_cast<uint8_t>(now);
    RefreshView();
    NormaliseAll();
  } else if (lockState != kUnlocked && now == kUnlocked) {
    Enter();
  }
  // From one locked state to another nothing changes on screen.
}

void FactorPage::Apply() {
  if (!settings_ || !SettingsEditingAllowed(lockState)) return;
  NormaliseAll();
  if (!TakeEdits()) return;
  StoreSettings();
  Write();
}

void FactorPage::Write() {
  SettingsWriter writer(link_);
  {
    LongOperation operation(*this, LongOperation::Afterwards::StayStopped);
    settings_->loaded = 0;
    WriteParameters(writer);
    writer.Close();
    if (writer.Refused()) ReportRefusal(writer.RefusedCode());
  }
  // The block holds what was stored, not what the instrument kept: read it
  // back. Enter polls again when the page is shown.
  if (writer.Refused()) return Enter();
  if (IsShown()) StartPolling();
}

void FactorPage::ReportRefusal(uint8_t code) {
  std::u16string text = LoadString(kWriteRefusedString);
  const std::u16string placeholder = u"%1";
  const std::size_t at = text.find(placeholder);
  if (at != std::u16string::npos) text.replace(at, placeholder.size(), NameOf(code));
  CurrentResponder().ShowMessage(text);
}

void FactorPage::Undo() {
  RefreshView();
  NormaliseAll();
}

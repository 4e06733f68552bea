#include "pages/input_page.h"

#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/exchanges.h"
#include "pages/setting_names.h"
#include "platform/responder.h"
#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/lock_state.h"
#include "protocol/number_text.h"
#include "protocol/reading_set.h"
#include "protocol/settings_parameters.h"
#include "protocol/value_field.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"

namespace {

// The trackbar runs from 0 (top, sensitivity 63) to 63 (bottom, 0).
constexpr int kMaxSensitivity = 63;
constexpr int kTickEvery = 8;
// No real trackbar position.
constexpr int kNoPosition = 1000;
constexpr int kSettingsAttempts = 3;
// Writes and the total reset are answered with one byte.
constexpr int kAckReplyLength = 1;
constexpr char kNoFrequency[] = "0.0";
constexpr int kFrequencyPlaces = 2;
// Lock states with a text of their own besides a running batch
// (protocol/lock_state.h): kSetModeActive and kControlInputOff.

bool Acknowledged(const uint8_t* reply) { return reply && reply[0] == kAck; }

}  // namespace

int InputDialog::lastSliderPosition = kNoPosition;

InputDialog::InputDialog(InstrumentLink& link, PageHost& host)
    : PollingPage(*FindDialogTemplate(kInputPage), kPagePollMs, link), host_(host) {
  BindText(kInputScaledRateEdit, &scaledRateText);
  BindText(kInputFrequencyEdit, &frequencyText);
  BindText(kInputSensitivityEdit, &sensitivityText);
  BindText(kInputTotalEdit, &inputTotalText);
  BindRadio(kInputStandardRadio, &inputType);
}

void InputDialog::OnInitDialog() {
  SetTrackRange(kInputSensitivityTrack, 0, kMaxSensitivity);
  SetTrackTicks(kInputSensitivityTrack, kTickEvery);
}

void InputDialog::OnShowWindow(bool shown) {
  settings_ = &link_.Settings;
  WaitIdle(link_);
  if (shown) return Enter();
  host_.ShowPageNotice({});  // what the page said was about itself
  ApplyOnHide([this] { Apply(); });
}

void InputDialog::OnCommand(int id, Notify code) {
  if (code != Notify::Clicked) return;
  if (id == kInputUnlockButton) UnlockOrLock();
  if (id == kInputApplyButton) Apply();
  if (id == kInputUndoButton) Undo();
  if (id == kInputResetTotalButton) ResetTotal();
}

void InputDialog::OnMessage(int message, intptr_t, intptr_t) {
  if (message == PollTick) Poll();
}

void InputDialog::OnScroll(int id, int) {
  if (id == kInputSensitivityTrack) SensitivityMove();
}

// Shows the settings block on the controls.
void InputDialog::RefreshView() {
  if (!settings_) return;
  const InstrumentSettings& s = *settings_;
  // A value the page does not offer shows as nothing chosen.
  const SettingsParameter* type = FindSettingsParameter(param::kInputType);
  const SettingsParameter* sensitivity = FindSettingsParameter(param::kSensitivity);
  const bool typeKnown = s.inputTypePresent && HoldsKnownValue(*type, s);
  const bool sensitivityKnown = s.sensitivityPresent && HoldsKnownValue(*sensitivity, s);
  if (s.inputTypePresent) inputType = typeKnown ? s.inputType : -1;
  ShowControls({kInputStandardRadio, kInputMediumRadio, kInputHighRadio, kInputReedRadio, kInputTypeFrame},
               s.inputTypePresent);
  if (s.sensitivityPresent) {
    sensitivityText = sensitivityKnown ? QString::number(s.sensitivity) : QString();
    if (sensitivityKnown) SetTrackPos(kInputSensitivityTrack, kMaxSensitivity - s.sensitivity);
    // The trackbar now stands where the program put it: the next move the
    // operator makes counts, wherever it goes.
    lastSliderPosition = kNoPosition;
    EnableControl(kInputSensitivityTrack, false);
    ShowControls({kInputSensitivityFrame, kInputSensitivityTrack, kInputSensitivityEdit, kInputUnlockButton}, true);
    ShowControls({kInputScaledRateLabel, kInputScaledRateEdit, kInputFrequencyLabel, kInputFrequencyEdit}, false);
  } else {
    ShowControls({kInputSensitivityFrame, kInputSensitivityTrack, kInputSensitivityEdit, kInputUnlockButton,
                  kInputScaledRateLabel, kInputScaledRateEdit, kInputFrequencyLabel, kInputFrequencyEdit},
                 false);
  }
  ShowControls({kInputTotalEdit, kInputTotalLabel, kInputResetTotalButton}, false);
  MembersToControls();
  savedSensitivity = sensitivityKnown ? s.sensitivity : -1;
  savedInputType = typeKnown ? s.inputType : -1;
  LockDisplay();
}

void InputDialog::LockDisplay() {
  EnableControls({kInputStandardRadio, kInputMediumRadio, kInputHighRadio, kInputReedRadio, kInputUnlockButton,
                  kInputSensitivityEdit, kInputApplyButton, kInputUndoButton},
                 viewCurrent_ && SettingsEditingAllowed(lockState));
  // Without an instrument there is no lock state to tell.
  const bool known = !noInstrument_;
  ShowControl(kInputRunningLockText, known && lockState == kBatchInProgress);
  ShowControl(kInputSetModeLockText, known && lockState == kSetModeActive);
  ShowControl(kInputCtrlLockText, known && lockState == kControlInputOff);
  ShowControl(kInputSilentText, known && lockWatch_.Silent());
}

void InputDialog::ShowNothingConnected() {
  noInstrument_ = true;
  viewCurrent_ = false;
  if (unlocked) ShowLockedView();
  sensitivityText.clear();
  scaledRateText.clear();
  frequencyText.clear();
  inputTotalText.clear();
  inputType = -1;  // no button chosen
  MembersToControls();
  savedSensitivity = -1;
  savedInputType = -1;
  EnableControl(kInputSensitivityTrack, false);
  LockDisplay();
  SayUnread(false);
}

void InputDialog::SayUnread(bool unread) {
  if (!IsShown()) return;  // a hidden page has nothing to say
  const std::u16string name = host_.InstrumentNames().FriendlyName(link_.CurrentNameIndex);
  host_.ShowPageNotice(unread ? FormatMessage(kSettingsUnreadString, name) : std::u16string());
}

void InputDialog::TakeLockState(int now) {
  if (lockWatch_.Take(now, lockState)) LockDisplay();
}

// The page becomes visible, or the instrument has become unlocked.
void InputDialog::Enter() {
  link_.BusyLong = 0;
  if (!settings_) return;
  if (!InstrumentCurrent()) {
    ShowNothingConnected();
    StartPolling();  // the poll that finds an instrument enters again
    return;
  }
  noInstrument_ = false;
  settings_->loaded = 0;
  for (int attempt = 0; attempt < kSettingsAttempts && !settings_->loaded; ++attempt) ReadSettings(link_, *settings_);
  // Without the settings the page has no values of this instrument to show
  // or change: it offers nothing, and the next poll that hears the
  // instrument reads again.
  viewCurrent_ = settings_->loaded != 0;
  SayUnread(!viewCurrent_);
  if (!viewCurrent_) {
    LockDisplay();
    StartPolling();
    return;
  }
  {
    SingleExchange exchange(link_);
    TakeLockState(ReadLockState(link_));
  }
  RefreshView();
  StartPolling();
  SetFocus(kInputUndoButton);
}

void InputDialog::Poll() {
  // Ticks queued before the page was hidden find it hidden.
  if (!IsShown()) return;
  if (!KeepAliveStep(link_)) return;
  if (!InstrumentCurrent()) {
    if (!noInstrument_) ShowNothingConnected();
    return;
  }
  if (unlocked) return LiveReadings();
  int now;
  {
    SingleExchange exchange(link_);
    now = ReadLockState(link_);
  }
  // Silence is no lock: the page stays as it is.
  const int before = lockState;
  TakeLockState(now);
  if (now == kNoAnswer) return;
  if (!viewCurrent_) return Enter();
  if (before != kUnlocked && now == kUnlocked) {
    Enter();
  } else if (before == kUnlocked && now != kUnlocked) {
    RefreshView();
  }
  // From one locked state to another nothing changes on screen.
}

// A poll during the adjustment: the live rate and total, and the input
// frequency worked back from the rate through the instrument's scaling.
void InputDialog::LiveReadings() {
  link_.BusyLong = 0;
  bool sent;
  {
    SingleExchange exchange(link_);
    BuildCommand(link_.FrameBuffer, kReadingsRequest);
    sent = SendText(link_, link_.FrameBuffer, false);
  }
  if (!sent) return;
  ReadingSet readings;
  if (ReadReadings(link_, readings)) {
    if (readings.rate.present) {
      scaledRateText = QString::fromStdString(readings.rate.text);
      if (readings.rate.text.find("HIGH") != std::string::npos) {
        frequencyText = scaledRateText;  // an overflow has no frequency to work back
      } else if (rateFactor == 0) {
        frequencyText = kNoFrequency;
      } else {
        float v = ReadSingle(readings.rate.text);
        v = settings_->scaleMode != 0 ? rateFactor * v : v / rateFactor;
        v = v - rateOffset;
        frequencyText = QString::fromStdString(PrintFixed(v, kFrequencyPlaces));
      }
    }
    if (readings.totalCount.present) inputTotalText = QString::fromStdString(readings.totalCount.text);
  }
  MembersToControls();
}

void InputDialog::UnlockOrLock() {
  if (unlocked) return Lock();
  Unlock();
}

void InputDialog::Unlock() {
  if (!settings_) return;
  savedInputType = inputType;
  if (settings_->inputTypePresent && !SendChangedInputType()) return;
  unlocked = true;
  const SettingsParameter* sensitivity = FindSettingsParameter(param::kSensitivity);
  savedSensitivity = HoldsKnownValue(*sensitivity, *settings_) ? settings_->sensitivity : -1;
  rateFactor = ReadSingle(DecodeField(settings_->rateFactor.data()));
  rateOffset = ReadSingle(DecodeField(settings_->rateOffset.data()));
  EnableControl(kInputSensitivityTrack, true);
  ShowControls({kInputScaledRateLabel, kInputScaledRateEdit, kInputFrequencyLabel, kInputFrequencyEdit,
                kInputTotalLabel, kInputTotalEdit, kInputResetTotalButton},
               true);
  EnableControls({kInputStandardRadio, kInputMediumRadio, kInputHighRadio, kInputReedRadio}, false);
  SetText(kInputUnlockButton, QString::fromStdU16String(LoadString(kLockString)));
  // The poll timer keeps running: the next polls bring live readings.
}

void InputDialog::Lock() {
  LongOperation operation(*this);
  EndAdjustment();
}

void InputDialog::EndAdjustment() {
  unlocked = false;
  if (settings_) settings_->loaded = 0;
  BuildEndOfWrites(link_.FrameBuffer);
  Transact(link_, link_.FrameBuffer, kAckReplyLength);  // the reply is not examined
  ShowLockedView();
}

void InputDialog::ShowLockedView() {
  unlocked = false;
  EnableControl(kInputSensitivityTrack, false);
  ShowControls({kInputScaledRateLabel, kInputScaledRateEdit, kInputFrequencyLabel, kInputFrequencyEdit,
                kInputTotalLabel, kInputTotalEdit, kInputResetTotalButton},
               false);
  EnableControls({kInputStandardRadio, kInputMediumRadio, kInputHighRadio, kInputReedRadio}, true);
  SetText(kInputUnlockButton, QString::fromStdU16String(LoadString(kUnlockString)));
}

// Each new trackbar position goes to the instrument at once.
void InputDialog::SensitivityMove() {
  if (!settings_) return;
  const int position = TrackPos(kInputSensitivityTrack);
  if (position == lastSliderPosition) return;
  lastSliderPosition = position;
  sensitivityText = QString::number(kMaxSensitivity - position);
  MembersToControls();
  if (settings_->inputTypePresent) settings_->inputType = static_cast<uint8_t>(inputType);
  if (settings_->sensitivityPresent) settings_->sensitivity = static_cast<uint8_t>(ReadInteger(sensitivityText.toStdString()));
  WriteDigit(param::kSensitivity, settings_->sensitivity);  // the reply is not examined
  SetTimer(PollTimer, kPagePollMs);
}

void InputDialog::Apply() {
  if (!settings_ || !viewCurrent_ || !SettingsEditingAllowed(lockState)) return;
  // Polling starts again on every path, unless the page is being hidden.
  LongOperation operation(*this, IsShown() ? LongOperation::Afterwards::RestartPolling
                                           : LongOperation::Afterwards::StayStopped);
  settings_->loaded = 0;  // the next Enter reads the settings again
  if (unlocked) EndAdjustment();
  if (settings_->inputTypePresent) SendChangedInputType();
}

void InputDialog::Undo() {
  if (!unlocked || !settings_) return RefreshView();
  unlocked = false;
  SetText(kInputUnlockButton, QString::fromStdU16String(LoadString(kUnlockString)));
  // Only values the page offers go back; another stays as the instrument has it.
  bool changed = false;
  if (savedSensitivity >= 0 && settings_->sensitivity != savedSensitivity) {
    settings_->sensitivity = static_cast<uint8_t>(savedSensitivity);
    WriteDigit(param::kSensitivity, savedSensitivity);  // the reply is not examined
    changed = true;
  }
  if (settings_->inputTypePresent && savedInputType >= 0 && savedInputType != inputType) {
    settings_->inputType = static_cast<uint8_t>(savedInputType);
    if (WriteDigit(param::kInputType, savedInputType)) EndWrites();
  } else if (changed) {
    EndWrites();
  }
  // Also after a refusal: the page leaves the adjustment either way.
  RefreshView();
}

void InputDialog::ResetTotal() {
  LongOperation operation(*this);
  if (!CurrentResponder().AskYesNo(LoadString(kResetTotalQuestionString), LoadString(kResetCaptionString))) return;
  SingleExchange exchange(link_);
  BuildCommand(link_.FrameBuffer, kResetTotal);
  Transact(link_, link_.FrameBuffer, kAckReplyLength);  // the reply is not examined
}

bool InputDialog::SendChangedInputType() {
  const int before = inputType;
  ControlsToMembers();
  // Nothing chosen (the instrument's own value is not one the page offers)
  // or the same choice: nothing to write.
  if (inputType == before || inputType < 0) return true;
  settings_->inputType = static_cast<uint8_t>(inputType);
  return WriteDigit(param::kInputType, inputType) && EndWrites();
}

bool InputDialog::WriteDigit(uint8_t code, int value) {
  uint8_t frame[kMinFrameBuffer];
  if (BuildDigitWrite(frame, code, value) == 0) return false;  // nothing to send
  return Acknowledged(Transact(link_, frame, kAckReplyLength));
}

bool InputDialog::EndWrites() {
  uint8_t frame[kMinFrameBuffer];
  BuildEndOfWrites(frame);
  return Acknowledged(Transact(link_, frame, kAckReplyLength));
}

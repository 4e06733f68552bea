// Checks on the dialog templates as a whole: every dialog is there, and each
// one is laid out so that the framework can build it (unique ids, controls
// inside the dialog and not on top of each other, radio groups that begin
// where they should, flags that fit the control).

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "resources/dialog_templates.h"
#include "resources/ids/batch_page_ids.h"
#include "resources/ids/input_page_ids.h"
#include "resources/ids/rate_page_ids.h"
#include "resources/ids/run_page_ids.h"
#include "resources/ids/wifi_setup_ids.h"

namespace {

using namespace style;

// Edges in dialog coordinates. Right and bottom are exclusive: a control at x 10 with width 40 has
// right 50, and its neighbour may start at 50.
struct Rect {
  int left, top, right, bottom;
};

// A drop-down combo box's height includes its open list; closed it is one line.
constexpr int kClosedComboHeight = 14;

// The space a control takes up while its list is closed. A combo box declared 60 high counts as
// 14, one declared 12 stays 12, and other kinds keep their full height.
Rect Area(const ControlTemplate& c) {
  int height = c.height;
  if (c.kind == ControlKind::ComboBox) height = std::min(height, kClosedComboHeight);
  return {c.x, c.y, c.x + c.width, c.y + height};
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: one ending
// at 50 and one starting at 50 pass.
bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Shared edges count as inside, so a rectangle encloses another with the same bounds.
bool Encloses(const Rect& outer, const Rect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Returns the first match in template order, or null. The pointer refers into d.controls, so it is
// good only as long as the template is. Looking up -1 would give just the first unnamed control.
const ControlTemplate* FindControl(const DialogTemplate& d, int id) {
  for (const auto& c : d.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// The position is part of the label because unnamed controls share the id -1 and could not be told
// apart in a failure message.
std::string Name(const DialogTemplate& d, const ControlTemplate& c) {
  return "dialog " + std::to_string(d.id) + " control " + std::to_string(c.id) + " at " +
         std::to_string(c.x) + "," + std::to_string(c.y);
}

// Controls placed on top of each other on purpose: the lock texts, of which
// the page shows one at a time.
const std::vector<std::pair<int, std::set<int>>> kStacked = {
    {kBatchPage, {kBatchCtrlLockText, kBatchRunningLockText, kBatchSetModeLockText}},
    {kRatePage, {kRateCtrlLockText, kRateRunningLockText, kRateSetModeLockText}},
};

// Both ids must stand in the same dialog's set, in either order. A lock text overlapping any
// control outside its set is still reported.
bool StackedOnPurpose(int dialog, int a, int b) {
  for (const auto& [id, ids] : kStacked) {
    if (id == dialog && ids.count(a) && ids.count(b)) return true;
  }
  return false;
}

TEST(DialogTemplates, EveryDialogOfTheProgramIsThereWithItsKind) {
  const std::pair<int, DialogKind> kDialogs[] = {
      {kAboutDialog, DialogKind::Popup},     {kMainDialog, DialogKind::Popup},
      {kConnectionPage, DialogKind::Child},  {kSerialNumberDialog, DialogKind::Popup},
      {kWifiSetupDialog, DialogKind::Popup}, {kConnectionHelp, DialogKind::Popup},
      {kRouterHelp, DialogKind::Popup},      {kPortHelp, DialogKind::Popup},
      {kNetworkHelp, DialogKind::Popup},     {kRemoteAccessHelp, DialogKind::Popup},
      {kRatePage, DialogKind::Child},        {kBatchPage, DialogKind::Child},
      {kInputPage, DialogKind::Child},       {kRunPage, DialogKind::Child},
  };
  for (auto [id, kind] : kDialogs) {
    const DialogTemplate* d = FindDialogTemplate(id);
    // The fatal check ends the test here, before the null pointer would be dereferenced below.
    ASSERT_NE(d, nullptr) << "dialog " << id;
    EXPECT_EQ(d->id, id);
    EXPECT_EQ(d->kind, kind) << "dialog " << id;
    EXPECT_FALSE(d->controls.empty()) << "dialog " << id;
  }
  EXPECT_EQ(FindDialogTemplate(101), nullptr);

  // A lookup by id hands back a single template, so a second one with the same id would go
  // unnoticed above. Walking the full list finds it: insert() returns false in second for an id
  // already seen.
  std::set<int> ids;
  for (const DialogTemplate* d : AllDialogTemplates()) {
    EXPECT_TRUE(ids.insert(d->id).second) << "dialog " << d->id << " defined twice";
  }
}

TEST(DialogTemplates, ControlIdsAreUniqueWithinADialog) {
  for (const DialogTemplate* d : AllDialogTemplates()) {
    std::set<int> seen;
    for (const auto& c : d->controls) {
      if (c.id == -1) continue;  // unnamed labels and frames
      EXPECT_TRUE(seen.insert(c.id).second) << Name(*d, c) << " repeats its id";
    }
  }
}

TEST(DialogTemplates, EveryControlLiesInsideItsDialog) {
  for (const DialogTemplate* d : AllDialogTemplates()) {
    const Rect dialog{0, 0, d->width, d->height};
    for (const auto& c : d->controls) {
      // Checked separately because Encloses alone would accept a control of zero width or height
      // lying within the dialog.
      EXPECT_GT(c.width, 0) << Name(*d, c);
      EXPECT_GT(c.height, 0) << Name(*d, c);
      // Uses the declared height and not Area(), so a combo box must have room for its open list
      // within the dialog as well.
      EXPECT_TRUE(Encloses(dialog, {c.x, c.y, c.x + c.width, c.y + c.height}))
          << Name(*d, c) << " reaches outside " << d->width << "x" << d->height;
    }
  }
}

TEST(DialogTemplates, VisibleControlsDoNotOverlapUnlessFramed) {
  for (const DialogTemplate* d : AllDialogTemplates()) {
    const auto& cs = d->controls;
    for (size_t i = 0; i < cs.size(); ++i) {
      // Starting at i + 1 visits each pair once and never compares a control with itself. That is
      // why the group box exemption below is tried both ways round.
      for (size_t j = i + 1; j < cs.size(); ++j) {
        const auto& a = cs[i];
        const auto& b = cs[j];
        // One hidden control is enough to exempt the pair, since the two are not both visible as
        // the template stands.
        if ((a.styles | b.styles) & kHidden) continue;
        const Rect ra = Area(a), rb = Area(b);
        if (!Overlap(ra, rb)) continue;
        // A frame may only hold the other control whole. With a box spanning 0 to 100, a control
        // from 90 to 110 overlaps it but is not enclosed, so it goes on to be reported.
        if (a.kind == ControlKind::GroupBox && Encloses(ra, rb)) continue;
        if (b.kind == ControlKind::GroupBox && Encloses(rb, ra)) continue;
        if (StackedOnPurpose(d->id, a.id, b.id)) continue;
        // Not fatal, so a single run lists every overlapping pair in all the dialogs.
        ADD_FAILURE() << Name(*d, a) << " overlaps " << Name(*d, b);
      }
    }
  }
}

TEST(DialogTemplates, GroupBoxesEncloseWhatTheyFrame) {
  struct Frame {
    int dialog;
    int box;
    std::vector<int> framed;
  };
  // Frames can nest: the alarm and output mode boxes appear as framed controls of a larger box and
  // again as boxes with contents of their own. Both entries are needed, as each one checks a
  // single level.
  const Frame kFrames[] = {
      {kRunPage, kRunBatchButtonsFrame, {kRunStartButton, kRunResetButton, kRunStopButton}},
      {kBatchPage, kBatchScaleModeFrame, {kBatchScaleModeLabel, kBatchMultiplyRadio, kBatchDivideRadio}},
      {kBatchPage, kBatchScaleFrame,
       {kBatchScaleLabel, kBatchScaleEdit, kBatchScaleDecimalsLabel, kBatchScaleDecimalsEdit}},
      {kBatchPage, kBatchCountFrame,
       {kBatchQuantityLabel, kBatchQuantityEdit, kBatchDirectionLabel, kBatchUpRadio, kBatchDownRadio}},
      {kBatchPage, kBatchTotalScaleFrame,
       {kBatchTotalScaleLabel, kBatchTotalScaleEdit, kBatchTotalScaleDecimalsLabel, kBatchTotalScaleDecimalsEdit}},
      {kBatchPage, kBatchPrebatchFrame, {kBatchPrebatchLabel, kBatchPrebatchEdit}},
      {kBatchPage, kBatchCorrectionFrame,
       {kBatchCorrectionOffRadio, kBatchCorrectionAutoRadio, kBatchCorrectionValueLabel, kBatchCorrectionValueEdit}},
      {kRatePage, kRateScaledFrequencyFrame,
       {kRateFactorLabel, kRateFactorEdit, kRateDecimalsLabel, kRateDecimalsEdit, kRateOffsetLabel, kRateOffsetEdit,
        kRateAlarm1Frame, kRateAlarm2Frame, kRateUpdateTimeLabel, kRateUpdateTimeCombo, kRateWaitTimeLabel,
        kRateWaitTimeEdit, kRateDigitalScalingLabel, kRateDigitalScalingEdit}},
      {kRatePage, kRateAlarm1Frame, {kRateAlarm1Label, kRateAlarm1Edit, kRateAlarm1LowRadio, kRateAlarm1HighRadio}},
      {kRatePage, kRateAlarm2Frame, {kRateAlarm2Label, kRateAlarm2Edit, kRateAlarm2LowRadio, kRateAlarm2HighRadio}},
      {kRatePage, kRateAnalogueFrame,
       {kRateReferenceLabel, kRateReferenceEdit, kRateFullScaleLabel, kRateFullScaleEdit, kRateOutputModeFrame}},
      {kRatePage, kRateOutputModeFrame,
       {kRateOutputOffRadio, kRateOutput0To5VRadio, kRateOutput1To5VRadio, kRateOutput0To10VRadio,
        kRateOutput2To10VRadio, kRateOutput0To20mARadio, kRateOutput4To20mARadio}},
      {kInputPage, kInputTypeFrame, {kInputStandardRadio, kInputMediumRadio, kInputHighRadio, kInputReedRadio}},
      {kInputPage, kInputSensitivityFrame,
       {kInputSensitivityTrack, kInputSensitivityEdit, kInputUnlockButton, kInputScaledRateLabel, kInputScaledRateEdit,
        kInputFrequencyLabel, kInputFrequencyEdit, kInputTotalLabel, kInputTotalEdit, kInputResetTotalButton}},
      {kWifiSetupDialog, kWifiRemoteAccessFrame,
       {kWifiRemoteAccessHelpButton, kWifiAddressLabel, kWifiAddressEdit, kWifiDnsAddressLabel, kWifiDnsAddressEdit,
        kWifiDnsPasswordLabel, kWifiDnsPasswordEdit}},
  };
  for (const auto& f : kFrames) {
    const DialogTemplate* d = FindDialogTemplate(f.dialog);
    ASSERT_NE(d, nullptr);
    const ControlTemplate* box = FindControl(*d, f.box);
    ASSERT_NE(box, nullptr) << "dialog " << f.dialog << " box " << f.box;
    // Without this, an id that belongs to some other large control could pass the enclosure check
    // while no frame is drawn around the listed controls.
    ASSERT_EQ(box->kind, ControlKind::GroupBox);
    for (int id : f.framed) {
      const ControlTemplate* c = FindControl(*d, id);
      ASSERT_NE(c, nullptr) << "dialog " << f.dialog << " control " << id;
      // Area() is used on both sides, so the open list of a combo box such as kRateUpdateTimeCombo
      // may hang below its frame; only the closed line has to fit.
      EXPECT_TRUE(Encloses(Area(*box), Area(*c))) << Name(*d, *c) << " outside box " << f.box;
    }
  }
}

// The framework counts a radio group from a button with kGroup through the
// radio buttons that follow it; the index of each button is what the pages
// store and send.
std::vector<int> RadioGroupFrom(const DialogTemplate& d, int first) {
  std::vector<int> group;
  // If the id is missing, the search ends at end(), the loop does not run and the group comes back
  // empty, which then differs from the expected list.
  auto it = std::find_if(d.controls.begin(), d.controls.end(),
                         [&](const ControlTemplate& c) { return c.id == first; });
  for (; it != d.controls.end() && it->kind == ControlKind::RadioButton; ++it) {
    // The first button is expected to carry kGroup, so the flag only ends the group once something
    // has been collected. A control of another kind ends it too, through the loop condition.
    if (!group.empty() && (it->styles & kGroup)) break;
    group.push_back(it->id);
  }
  return group;
}

TEST(DialogTemplates, EveryRadioGroupStartsWithAGroupFlag) {
  for (const DialogTemplate* d : AllDialogTemplates()) {
    // Reset for each dialog, so a radio button that is the very first control counts as the start
    // of a group.
    const ControlTemplate* previous = nullptr;
    for (const auto& c : d->controls) {
      // Only the first button of an unbroken run is looked at. Two groups placed back to back look
      // like one run here; a missing flag between them shows in
      // RadioGroupsHoldTheirButtonsInIndexOrder, where the first group comes out too long.
      if (c.kind == ControlKind::RadioButton &&
          (previous == nullptr || previous->kind != ControlKind::RadioButton)) {
        EXPECT_TRUE(c.styles & kGroup) << Name(*d, c) << " begins a radio group";
      }
      previous = &c;
    }
  }
}

TEST(DialogTemplates, RadioGroupsHoldTheirButtonsInIndexOrder) {
  // The position in each list is the button's index: for the first alarm, low is 0 and high is 1.
  // Reordering the controls in a template changes these indexes even if the dialog looks the same.
  const std::pair<int, std::vector<int>> kGroups[] = {
      {kBatchPage, {kBatchMultiplyRadio, kBatchDivideRadio}},
      {kBatchPage, {kBatchUpRadio, kBatchDownRadio}},
      {kBatchPage, {kBatchCorrectionOffRadio, kBatchCorrectionAutoRadio}},
      {kRatePage, {kRateAlarm1LowRadio, kRateAlarm1HighRadio}},
      {kRatePage, {kRateAlarm2LowRadio, kRateAlarm2HighRadio}},
      {kRatePage,
       {kRateOutputOffRadio, kRateOutput0To5VRadio, kRateOutput1To5VRadio, kRateOutput0To10VRadio,
        kRateOutput2To10VRadio, kRateOutput0To20mARadio, kRateOutput4To20mARadio}},
      {kInputPage, {kInputStandardRadio, kInputMediumRadio, kInputHighRadio, kInputReedRadio}},
  };
  for (const auto& [dialog, ids] : kGroups) {
    const DialogTemplate* d = FindDialogTemplate(dialog);
    ASSERT_NE(d, nullptr);
    // Vector equality covers order and length, so a swapped, missing or extra button fails.
    EXPECT_EQ(RadioGroupFrom(*d, ids.front()), ids) << "dialog " << dialog;
  }
}

TEST(DialogTemplates, StyleFlagsFitTheirControls) {
  using K = ControlKind;
  // Each flag is paired with the control kinds that may carry it. The empty set for kNoFrame means
  // no control may have it, as it is a dialog style. Flags not listed, such as kHidden, are not
  // restricted here.
  const std::pair<uint32_t, std::set<K>> kOnlyOn[] = {
      {kDefault, {K::PushButton}},
      {kOwnerDraw, {K::PushButton}},
      {kNoPrefix, {K::Static}},
      {kRight, {K::Static}},
      {kBorder, {K::Static}},
      {kPassword, {K::Edit}},
      {kDigitsOnly, {K::Edit}},
      {kReadOnly, {K::Edit}},
      {kCentre, {K::Edit, K::Static}},
      {kMultiline, {K::Edit, K::Static}},
      {kDropDownList, {K::ComboBox}},
      {kDropDownEdit, {K::ComboBox}},
      {kSorted, {K::ComboBox}},
      {kVScroll, {K::ComboBox}},
      {kVertical, {K::Trackbar}},
      {kTicks, {K::Trackbar}},
      {kLeftText, {K::CheckBox}},
      {kGroup, {K::RadioButton}},
      {kNoFrame, {}},
  };
  for (const DialogTemplate* d : AllDialogTemplates()) {
    int defaults = 0;
    for (const auto& c : d->controls) {
      for (const auto& [flag, kinds] : kOnlyOn) {
        if (c.styles & flag) {
          EXPECT_TRUE(kinds.count(c.kind)) << Name(*d, c) << " flag " << flag;
        }
      }
      if (c.kind == K::ComboBox) {
        // bool() turns each masked value into 0 or 1, so the sum is 1 only when exactly one flag
        // is set. Neither gives 0 and both give 2, and either result fails.
        EXPECT_EQ(bool(c.styles & kDropDownList) + bool(c.styles & kDropDownEdit), 1)
            << Name(*d, c) << " needs one kind of drop-down";
      }
      // Zero is accepted on every kind of control; any other limit is allowed on edit fields only.
      if (c.textLimit != 0) {
        EXPECT_EQ(c.kind, K::Edit) << Name(*d, c);
      }
      if (c.styles & kDefault) ++defaults;
    }
    // A dialog may do without a default button, but two would leave it unclear which one Enter
    // presses.
    EXPECT_LE(defaults, 1) << "dialog " << d->id;
    // Masking out kNoFrame must leave nothing, so any other flag set on a dialog fails.
    EXPECT_EQ(d->styles & ~kNoFrame, 0u) << "dialog " << d->id;
    // Child pages may not carry the flag; only popups may.
    if (d->styles & kNoFrame) {
      EXPECT_EQ(d->kind, DialogKind::Popup) << "dialog " << d->id;
    }
  }
}

}  // namespace

// The dialog framework on a small template of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

#include "platform/dialog.h"

namespace {

enum : int { kEdit = 10, kDigits = 11, kRadioA = 20, kRadioB = 21, kRadioC = 22, kCheck = 30, kCombo = 40,
             kTrack = 50, kHidden = 60, kOwnerDrawn = 61 };

const DialogTemplate kTestTemplate{
    900, DialogKind::Child, u"Test", 200, 120, u"MS Sans Serif", 8,
    {
        {kEdit, ControlKind::Edit, u"start", 5, 5, 60, 12, style::kTabStop, 6},
        {kDigits, ControlKind::Edit, u"", 5, 20, 60, 12, style::kTabStop | style::kDigitsOnly},
        {kRadioA, ControlKind::RadioButton, u"A", 80, 5, 30, 10, style::kGroup | style::kTabStop},
        {kRadioB, ControlKind::RadioButton, u"B", 80, 17, 30, 10},
        {kRadioC, ControlKind::RadioButton, u"C", 80, 29, 30, 10},
        {kCheck, ControlKind::CheckBox, u"Check", 120, 5, 40, 10, style::kTabStop},
        {kCombo, ControlKind::ComboBox, u"", 5, 40, 80, 60, style::kDropDownEdit | style::kSorted | style::kTabStop},
        {kTrack, ControlKind::Trackbar, u"", 170, 5, 20, 100, style::kVertical | style::kTicks},
        {kHidden, ControlKind::PushButton, u"Hidden", 5, 100, 40, 14, style::kHidden},
        {kOwnerDrawn, ControlKind::PushButton, u"S.N&o.", 60, 100, 10, 6, style::kOwnerDraw | style::kTabStop},
    }};

class TestPage : public Dialog {
 public:
  TestPage() : Dialog(kTestTemplate) {
    BindText(kEdit, &text);
    BindRadio(kRadioA, &radio);
    BindCheck(kCheck, &check);
    BindTrack(kTrack, &track);
  }
  QString text;
  int radio = -1;
  int check = 0;
  int track = 0;
  std::vector<std::string> events;

 protected:
  void OnShowWindow(bool shown) override { events.push_back(shown ? "shown" : "hidden"); }
  void OnCommand(int id, Notify code) override {
    if (id == kCombo && code == Notify::DropDown) events.push_back("dropdown");
    if (id == kOwnerDrawn && code == Notify::Clicked) events.push_back("owner-drawn clicked");
  }
  void OnTimer(int timerId) override {
    events.push_back("timer " + std::to_string(timerId));
    KillTimer(timerId);
  }
  void OnMessage(int message, intptr_t wParam, intptr_t) override {
    events.push_back("message " + std::to_string(message) + " " + std::to_string(wParam));
  }
  void OnOk() override { events.push_back("ok"); }
  void OnCancel() override { events.push_back("cancel"); }
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(page.Create(&parent)); }
  QWidget parent;  // never shown
  TestPage page;
};

TEST_F(DialogTest, ShowAndHideNotifySynchronouslyWhileTheParentIsHidden) {
  EXPECT_FALSE(page.IsShown());
  page.ShowWindow(true);
  page.ShowWindow(true);  // no change, no notification
  page.ShowWindow(false);
  EXPECT_EQ(page.events, (std::vector<std::string>{"shown", "hidden"}));
  EXPECT_FALSE(page.IsControlShown(kHidden));
  EXPECT_TRUE(page.IsControlShown(kEdit));
}

TEST_F(DialogTest, DataExchangeGoesBothWays) {
  page.ControlsToMembers();
  EXPECT_EQ(page.text, "start");
  EXPECT_EQ(page.radio, -1);  // no button of the group checked yet
  page.text = "12.5";
  page.radio = 2;
  page.check = 1;
  page.SetTrackRange(kTrack, 0, 63);
  page.track = 40;
  page.MembersToControls();
  EXPECT_EQ(page.Text(kEdit), "12.5");
  EXPECT_TRUE(page.IsChecked(kRadioC));
  EXPECT_TRUE(page.IsChecked(kCheck));
  EXPECT_EQ(page.TrackPos(kTrack), 40);
  page.SetRadioIndex(kRadioA, -1);
  page.ControlsToMembers();
  EXPECT_EQ(page.radio, -1);
  EXPECT_EQ(page.track, 40);
}

TEST_F(DialogTest, BindTableListsEachIdWithItsKindInBindOrder) {
  EXPECT_EQ(page.Bindings(), (std::vector<std::pair<int, BindKind>>{{kEdit, BindKind::Text},
                                                                    {kRadioA, BindKind::Radio},
                                                                    {kCheck, BindKind::Check},
                                                                    {kTrack, BindKind::Track}}));
}

TEST_F(DialogTest, SortedComboKeepsItemDataAndNotifiesEveryDropDown) {
  page.SetText(kCombo, "typed");
  EXPECT_EQ(page.ComboAdd(kCombo, "beta", 7), 0);
  EXPECT_EQ(page.ComboAdd(kCombo, "Alpha", 3), 0);
  EXPECT_EQ(page.ComboAdd(kCombo, "gamma", 9), 2);
  EXPECT_EQ(page.ComboItemText(kCombo, 1), "beta");
  EXPECT_EQ(page.ComboItemData(kCombo, 1), 7);
  EXPECT_EQ(page.Text(kCombo), "typed");  // adding entries keeps the edit text
  page.ShowDropDown(kCombo, true);       // opened by the program, window hidden
  page.ShowDropDown(kCombo, false);
  EXPECT_EQ(page.events, (std::vector<std::string>{"dropdown"}));
  page.ComboClear(kCombo);
  EXPECT_EQ(page.ComboCount(kCombo), 0);
}

TEST_F(DialogTest, MessagesAndTimersArriveThroughTheEventLoop) {
  page.PostMessage(PollTick, 5);
  page.SetTimer(1224, 10);
  EXPECT_TRUE(page.TimerRunning(1224));
  EXPECT_TRUE(page.events.empty());  // queued, not called
  for (int i = 0; i < 100 && page.events.size() < 2; ++i) QTest::qWait(5);
  EXPECT_EQ(page.events, (std::vector<std::string>{"message " + std::to_string(PollTick) + " 5", "timer 1224"}));
  EXPECT_FALSE(page.TimerRunning(1224));
}

TEST_F(DialogTest, KeysReachTheHandlersAndDigitsOnlyRefusesLetters) {
  parent.show();
  page.ShowWindow(true);
  QTest::keyClick(page.Control(kEdit), Qt::Key_Return);
  QTest::keyClick(page.Control(kEdit), Qt::Key_Escape);
  EXPECT_EQ(page.events, (std::vector<std::string>{"shown", "ok", "cancel"}));
  QTest::keyClicks(page.Control(kDigits), "4a2-");
  EXPECT_EQ(page.Text(kDigits), "42");
  QTest::keyClicks(page.Control(kEdit), "123456789");  // text limit 6 in all
  EXPECT_EQ(page.Text(kEdit).size(), 6);
}

TEST_F(DialogTest, OwnerDrawnButtonAnswersItsMnemonic) {
  parent.show();
  page.ShowWindow(true);
  QApplication::setActiveWindow(&parent);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
  QTest::keyClick(&parent, Qt::Key_O, Qt::AltModifier);
  for (int i = 0; i < 100 && page.events.back() != "owner-drawn clicked"; ++i) QTest::qWait(5);  // an animated click
  EXPECT_EQ(page.events.back(), "owner-drawn clicked");
}

TEST(ModalDialog, EnterAndEscapeEndTheRunByDefault) {
  DialogTemplate popup = kTestTemplate;
  popup.kind = DialogKind::Popup;
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    Dialog dialog(popup);
    QTimer::singleShot(0, [&] { QTest::keyClick(dialog.Window(), key); });
    EXPECT_EQ(dialog.DoModal(), key == Qt::Key_Return ? kOkResult : kCancelResult);
    // The window has gone with the run; its ids are still the template's.
    EXPECT_FALSE(dialog.HasControl(kEdit));
    EXPECT_EQ(dialog.Text(kEdit), QString());
  }
}

// An id that the template lacks, by every way in: the binds and each kind of
// lookup (plain, radio group, combo box, trackbar, tab strip).
constexpr int kNotInTemplate = 999;
QString unknownText;
int unknownValue = 0;
const std::pair<const char*, std::function<void(Dialog&)>> kUnknownIdUses[] = {
    {"BindText", [](Dialog& d) { d.BindText(kNotInTemplate, &unknownText); }},
    {"BindRadio", [](Dialog& d) { d.BindRadio(kNotInTemplate, &unknownValue); }},
    {"BindCheck", [](Dialog& d) { d.BindCheck(kNotInTemplate, &unknownValue); }},
    {"BindTrack", [](Dialog& d) { d.BindTrack(kNotInTemplate, &unknownValue); }},
    {"Control", [](Dialog& d) { d.Control(kNotInTemplate); }},
    {"SetText", [](Dialog& d) { d.SetText(kNotInTemplate, "x"); }},
    {"EnableControl", [](Dialog& d) { d.EnableControl(kNotInTemplate, false); }},
    {"SetRadioIndex", [](Dialog& d) { d.SetRadioIndex(kNotInTemplate, 0); }},
    {"ComboAdd", [](Dialog& d) { d.ComboAdd(kNotInTemplate, "x"); }},
    {"SetTrackPos", [](Dialog& d) { d.SetTrackPos(kNotInTemplate, 1); }},
    {"TabCount", [](Dialog& d) { d.TabCount(kNotInTemplate); }},
};

TEST(UnknownControlId, StopsADebugBuildNamingTheIdAndTheTemplate) {
#ifdef QT_NO_DEBUG
  GTEST_SKIP() << "a release build ignores unknown ids";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& [name, use] : kUnknownIdUses) {
    EXPECT_DEATH(
        {
          QWidget parent;
          Dialog dialog(kTestTemplate);
          dialog.Create(&parent);
          use(dialog);
        },
        "control 999 is not in dialog template 900")
        << name;
  }
#endif
}

TEST(UnknownControlId, IsIgnoredQuietlyByAReleaseBuild) {
#ifndef QT_NO_DEBUG
  GTEST_SKIP() << "a debug build stops at an unknown id";
#else
  QWidget parent;
  Dialog dialog(kTestTemplate);
  ASSERT_TRUE(dialog.Create(&parent));
  for (const auto& [name, use] : kUnknownIdUses) use(dialog);
  dialog.MembersToControls();
  dialog.ControlsToMembers();
  EXPECT_EQ(dialog.Control(kNotInTemplate), nullptr);
  EXPECT_EQ(dialog.Text(kNotInTemplate), QString());
  EXPECT_EQ(dialog.RadioIndex(kNotInTemplate), -1);
  EXPECT_EQ(dialog.Text(kEdit), "start");  // the known controls untouched
#endif
}

// Asking whether a control is there is no mistake, whatever the id; nor is
// a known id before the window exists.
TEST(UnknownControlId, HasControlAsksWithoutAsserting) {
  Dialog dialog(kTestTemplate);
  EXPECT_FALSE(dialog.HasControl(kNotInTemplate));
  EXPECT_FALSE(dialog.HasControl(kEdit));
  EXPECT_EQ(dialog.Text(kEdit), QString());
  QWidget parent;
  ASSERT_TRUE(dialog.Create(&parent));
  EXPECT_TRUE(dialog.HasControl(kEdit));
  EXPECT_FALSE(dialog.HasControl(kNotInTemplate));
}

}  // namespace

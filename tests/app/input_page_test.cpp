// The Input page on the real program against a simulated instrument: what
// the operator's clicks and keys send, and what the page shows.
#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>
#include <string>
#include <vector>

#include "pages/input_page.h"
#include "resources/strings.h"
#include "tests/app/app_fixture.h"
#include "tests/support/protocol_frames.h"

namespace {

// Frames as the simulator logs them.
constexpr char kTopSensitivity[] = "14 4E 6F 0D";     // 'N' 'o': 63
constexpr char kBottomSensitivity[] = "14 4E 30 0D";  // 'N' '0': 0
constexpr char kStartSensitivity[] = "14 4E 50 0D";   // 'N' 'P': 32, the instrument's own
constexpr char kEndOfWrites[] = "14 6D 30 0D";
constexpr char kResetTotalFrame[] = "2C 0D";
constexpr char kLockQueryFrame[] = "22 0D";
constexpr char kSettingsRequest[] = "20 50 0D";
constexpr int kStartSensitivityValue = 32;

class InputPageTest : public AppTest {
 protected:
  sim::PtyInstrument& PlugInstrument() {
    sim::PtyInstrument& plugged = Plug("10000001");
    instrument = &plugged;
    return plugged;
  }
  void Set(char code, const std::string& text) {
    ASSERT_TRUE(instrument->Engine().SetSetting(code, text, sim::Clock::now())) << code;
  }

  // Leaves the Run page the program starts on for the Input page.
  void ShowInputPage() {
    ASSERT_TRUE(WaitFor([&] { return window->tabHost.SelectTab(kInputTab) == kInputTab; }));
  }
  InputDialog& Page() { return window->tabHost.inputPage; }
  void Click(int id) { ClickButton(Page(), id); }
  void Key(Qt::Key key) { QTest::keyClick(Page().Control(kInputSensitivityTrack), key); }

  // The frames the instrument received from log line `from` on.
  std::vector<std::string> Received(std::size_t from = 0, const std::string& starting = "") {
    return ReceivedFrames(instrument->Log(), from, starting);
  }
  std::vector<std::string> Writes(std::size_t from) { return Received(from, "14 "); }
  std::size_t Mark() { return instrument->Log().Count(); }
  // Lets the program run until the page has polled the lock state `polls`
  // more times.
  void WaitForLockPolls(std::size_t polls) {
    std::size_t from = Mark();
    ASSERT_TRUE(WaitFor([&] { return Received(from, kLockQueryFrame).size() >= polls; }));
  }
  std::vector<int> ShownLockTexts() {
    std::vector<int> shown;
    for (int id : {kInputCtrlLockText, kInputSetModeLockText, kInputRunningLockText})
      if (Page().IsControlShown(id)) shown.push_back(id);
    return shown;
  }

  sim::PtyInstrument* instrument = nullptr;
};

// --- the trackbar: every new position is sent at once, top is 63.

struct Move {
  const char* name;
  std::vector<Qt::Key> keys;
  std::vector<std::string> sent;
  const char* shown;
};

void PrintTo(const Move& move, std::ostream* os) { *os << move.name; }

class SensitivityMoves : public InputPageTest, public ::testing::WithParamInterface<Move> {};

TEST_P(SensitivityMoves, SendOneWritePerNewPositionAndShowTheSensitivity) {
  PlugInstrument();
  RunWindow([&] {
    ShowInputPage();
    Click(kInputUnlockButton);
    std::size_t mark = Mark();
    for (Qt::Key key : GetParam().keys) Key(key);
    EXPECT_EQ(Writes(mark), GetParam().sent);
    EXPECT_EQ(Page().Text(kInputSensitivityEdit), GetParam().shown);
    window->CloseProgram();
  });
}

// The first move after the page is entered counts, also one to the top
// (position 0).
INSTANTIATE_TEST_SUITE_P(
    Trackbar, SensitivityMoves,
    ::testing::Values(Move{"FirstMoveToTheTop", {Qt::Key_Home}, {kTopSensitivity}, "63"},
                      Move{"Bottom", {Qt::Key_End}, {kBottomSensitivity}, "0"},
                      Move{"TopThenBottom", {Qt::Key_Home, Qt::Key_End}, {kTopSensitivity, kBottomSensitivity}, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputPageTest, AMoveBackToThePositionLastSentAfterUndoIsSentAgain) {
  PlugInstrument();
  RunWindow([&] {
    ShowInputPage();
    Click(kInputUnlockButton);
    Key(Qt::Key_Home);
    Click(kInputUndoButton);
    Click(kInputUnlockButton);
    std::size_t mark = Mark();
    Key(Qt::Key_Home);
    EXPECT_EQ(Writes(mark), std::vector<std::string>{kTopSensitivity});
    EXPECT_EQ(instrument->Settings().Digit('N'), 63);
    window->CloseProgram();
  });
}

// --- live readings: the frequency worked back from the scaled rate.

struct Scaling {
  const char* name;
  const char* scaleMode;
  const char* factor;
  double frequencyHz;
  const char* rate;
  const char* frequency;
};

void PrintTo(const Scaling& scaling, std::ostream* os) { *os << scaling.name; }

class LiveFrequency : public InputPageTest, public ::testing::WithParamInterface<Scaling> {};

TEST_P(LiveFrequency, UndoesTheInstrumentsScaling) {
  const Scaling& c = GetParam();
  PlugInstrument();
  Set('3', c.scaleMode);
  Set('4', c.factor);
  Set('6', "0");
  instrument->Engine().SetFrequency(c.frequencyHz, sim::Clock::now());
  RunWindow([&] {
    ShowInputPage();
    EXPECT_FALSE(Page().IsControlShown(kInputFrequencyEdit));
    Click(kInputUnlockButton);
    EXPECT_TRUE(WaitFor([&] { return !Page().Text(kInputScaledRateEdit).isEmpty(); }));
    EXPECT_EQ(Page().Text(kInputScaledRateEdit), c.rate);
    EXPECT_EQ(Page().Text(kInputFrequencyEdit), c.frequency);
    EXPECT_TRUE(Page().IsControlShown(kInputFrequencyEdit));
    EXPECT_FALSE(Page().Text(kInputTotalEdit).isEmpty());
    window->CloseProgram();
  });
}

INSTANTIATE_TEST_SUITE_P(Readings, LiveFrequency,
                         ::testing::Values(Scaling{"Multiply", "0", "2", 5, "10.0", "5.00"},
                                           Scaling{"Divide", "1", "2", 20, "10.0", "20.00"},
                                           Scaling{"ZeroFactor", "0", "0", 5, "0.0", "0.0"},
                                           // an overflowing rate has no frequency to work back
                                           Scaling{"Overflow", "0", "1", 1e12, "HIGH", "HIGH"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- lock state

TEST_F(InputPageTest, LockTextFollowsOnlyTheWayIntoAndOutOfTheUnlockedState) {
  PlugInstrument();
  instrument->Engine().SetLock(1);
  RunWindow([&] {
    ShowInputPage();
    EXPECT_EQ(ShownLockTexts(), std::vector<int>{kInputRunningLockText});
    EXPECT_FALSE(Page().IsControlEnabled(kInputApplyButton));

    // From one locked state to another the screen stays as it is.
    instrument->Engine().SetLock(3);
    WaitForLockPolls(2);
    EXPECT_EQ(ShownLockTexts(), std::vector<int>{kInputRunningLockText});

    // Unlocked: the settings are read again and the controls enabled.
    Set('N', "10");
    std::size_t mark = Mark();
    instrument->Engine().SetLock(0);
    ASSERT_TRUE(WaitFor([&] { return Page().IsControlEnabled(kInputApplyButton); }));
    EXPECT_FALSE(Received(mark, kSettingsRequest).empty());
    EXPECT_EQ(Page().Text(kInputSensitivityEdit), "10");
    EXPECT_TRUE(ShownLockTexts().empty());
    EXPECT_TRUE(Page().IsControlEnabled(kInputStandardRadio));

    // Locked again: the new state's own text.
    instrument->Engine().SetLock(4);
    ASSERT_TRUE(WaitFor([&] { return !Page().IsControlEnabled(kInputApplyButton); }));
    EXPECT_EQ(ShownLockTexts(), std::vector<int>{kInputCtrlLockText});
    window->CloseProgram();
  });
}

// --- no instrument, no settings

class InputPageWithoutSettings : public InputPageTest {
 protected:
  // Nothing of an instrument: no lock text, no sensitivity, no choice, and
  // nothing to click.
  void ExpectNothingShown() {
    EXPECT_EQ(ShownLockTexts(), std::vector<int>{});
    EXPECT_FALSE(Page().IsControlShown(kInputSilentText));
    EXPECT_EQ(Page().Text(kInputSensitivityEdit), "");
    EXPECT_EQ(Page().RadioIndex(kInputStandardRadio), -1);
    for (int id : {kInputUnlockButton, kInputApplyButton, kInputUndoButton, kInputStandardRadio, kInputReedRadio,
                   kInputSensitivityTrack})
      EXPECT_FALSE(Page().IsControlEnabled(id)) << id;
  }
};

TEST_F(InputPageWithoutSettings, NeverConnectedThePageIsEmptyUntilAnInstrumentArrives) {
  RunWindow([&] {
    ShowInputPage();
    ExpectNothingShown();
    PlugInstrument();
    ASSERT_TRUE(WaitFor([&] { return Page().IsControlEnabled(kInputUnlockButton); }));
    EXPECT_EQ(Tab(), kInputTab);
    EXPECT_EQ(Page().Text(kInputSensitivityEdit), QString::number(kStartSensitivityValue));
    EXPECT_TRUE(Page().IsChecked(kInputStandardRadio));
    window->CloseProgram();
  });
}

// Pulled under this page with another left, the instrument is not replaced
// (nothing connects under the Input page): what it showed goes.
TEST_F(InputPageWithoutSettings, TheInstrumentPulledUnderThePageTakesItsValuesWithIt) {
  sim::PtyInstrument& first = PlugInstrument();
  Plug("20000002");
  RunWindow([&] {
    ChooseAtStart("10000001");
    ShowInputPage();  // leaving the Connection page connects it
    ASSERT_EQ(Page().Text(kInputSensitivityEdit), QString::number(kStartSensitivityValue));
    Unplug(first);
    ASSERT_TRUE(WaitFor([&] { return Status() == "Disconnected"; }));
    WaitFor([&] { return Page().Text(kInputSensitivityEdit).isEmpty(); });
    EXPECT_EQ(Tab(), kInputTab);
    ExpectNothingShown();
    window->CloseProgram();
  });
}

// Settings that cannot be read leave nothing to change, and the status line
// says so until a poll's read succeeds.
TEST_F(InputPageWithoutSettings, SettingsThatCannotBeReadAreSaidUntilAReadSucceeds) {
  PlugInstrument();
  RunWindow([&] {
    const QString connected = Status();
    sim::Faults faults;
    faults.no_reply = true;
    faults.no_reply_command = 0x20;  // only the settings request
    instrument->Engine().SetFaults(faults);
    ShowInputPage();
    EXPECT_EQ(Status(), QString::fromStdU16String(u"Could not read the settings from 10000001; trying again\u2026"));
    for (int id : {kInputUnlockButton, kInputApplyButton, kInputStandardRadio})
      EXPECT_FALSE(Page().IsControlEnabled(id)) << id;

    instrument->Engine().SetFaults({});
    ASSERT_TRUE(WaitFor([&] { return Page().IsControlEnabled(kInputUnlockButton); }));
    EXPECT_EQ(Status(), connected);
    EXPECT_EQ(Page().Text(kInputSensitivityEdit), QString::number(kStartSensitivityValue));
    window->CloseProgram();
  });
}

// --- Reset Total asks first.

class ResetTotalAnswer : public InputPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResetTotalAnswer, SendsTheResetOnlyOnYes) {
  const bool yes = GetParam();
  PlugInstrument();
  responder.answerYes = yes;
  RunWindow([&] {
    ShowInputPage();
    Click(kInputUnlockButton);
    ASSERT_TRUE(Page().IsControlShown(kInputResetTotalButton));
    std::size_t mark = Mark();
    Click(kInputResetTotalButton);
    ASSERT_EQ(responder.questions.size(), 1u);
    EXPECT_EQ(responder.questions[0].text, LoadString(kResetTotalQuestionString));
    EXPECT_EQ(responder.questions[0].caption, u"Reset");
    EXPECT_EQ(Received(mark, kResetTotalFrame).size(), yes ? 1u : 0u);
    window->CloseProgram();
  });
}

INSTANTIATE_TEST_SUITE_P(Question, ResetTotalAnswer, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Yes" : "No"); });

// --- Undo and an absent input type

TEST_F(InputPageTest, UndoDuringTheAdjustmentSendsBackSensitivityAndInputType) {
  PlugInstrument();
  RunWindow([&] {
    ShowInputPage();
    ASSERT_EQ(Page().Text(kInputSensitivityEdit), QString::number(kStartSensitivityValue));
    std::size_t mark = Mark();
    Click(kInputMediumRadio);
    Click(kInputUnlockButton);
    Key(Qt::Key_Home);
    Click(kInputUndoButton);
    EXPECT_EQ(Writes(mark), (std::vector<std::string>{"14 32 31 0D", kEndOfWrites, kTopSensitivity, kStartSensitivity,
                                                      "14 32 30 0D", kEndOfWrites}));
    EXPECT_EQ(instrument->Settings().Digit('N'), kStartSensitivityValue);
    EXPECT_EQ(instrument->Settings().Digit('2'), 0);
    EXPECT_EQ(Page().Text(kInputUnlockButton), "Unlock");
    EXPECT_FALSE(Page().IsControlShown(kInputScaledRateEdit));
    EXPECT_FALSE(Page().IsControlShown(kInputResetTotalButton));
    EXPECT_FALSE(Page().IsControlEnabled(kInputSensitivityTrack));
    EXPECT_TRUE(Page().IsChecked(kInputStandardRadio));
    EXPECT_EQ(Page().Text(kInputSensitivityEdit), QString::number(kStartSensitivityValue));
    window->CloseProgram();
  });
}

TEST_F(InputPageTest, WithoutAnInputTypeNoInputTypeIsEverSent) {
  PlugInstrument();
  std::string present{sim::kAllParameterCodes};
  present.erase(present.find('2'), 1);
  instrument->Engine().SetPresent(present);
  RunWindow([&] {
    ShowInputPage();
    for (int id : {kInputTypeFrame, kInputStandardRadio, kInputMediumRadio, kInputHighRadio, kInputReedRadio})
      EXPECT_FALSE(Page().IsControlShown(id)) << id;
    Click(kInputUnlockButton);
    Key(Qt::Key_Home);
    Click(kInputUndoButton);
    Click(kInputUnlockButton);
    Key(Qt::Key_End);
    Click(kInputUnlockButton);  // Lock
    Click(kInputUnlockButton);
    Click(kInputApplyButton);
    window->tabHost.SelectTab(kConnectionTab);  // hiding the page applies too
    EXPECT_TRUE(Received(0, "14 32").empty());
    EXPECT_FALSE(Received(0, "14 4E").empty());  // the sensitivity did go
    window->CloseProgram();
  });
}

// --- values the page does not offer

// An input type or sensitivity beyond the page's choices shows as nothing
// chosen; leaving the page, the adjustment and Undo never write it back, and
// every frame sent is a whole one.
TEST_F(InputPageTest, ValuesBeyondThePagesChoicesAreNeverWrittenBack) {
  PlugInstrument();
  Set('2', "5");
  Set('N', "70");
  RunWindow([&] {
    std::size_t mark = Mark();
    ShowInputPage();
    EXPECT_EQ(Page().RadioIndex(kInputStandardRadio), -1);
    EXPECT_EQ(Page().Text(kInputSensitivityEdit), "");
    ASSERT_TRUE(WaitFor([&] { return window->tabHost.SelectTab(kRunTab) == kRunTab; }));
    EXPECT_EQ(Writes(mark), std::vector<std::string>{});

    ShowInputPage();
    Click(kInputUnlockButton);
    Key(Qt::Key_Down);
    Click(kInputUndoButton);
    for (const std::string& frame : Writes(mark)) {
      const tool_frames::Frame parsed = tool_frames::Parse(tool_frames::FromHex(frame));
      EXPECT_TRUE(parsed.fault.empty()) << frame << ": " << parsed.fault;
    }
    EXPECT_EQ(instrument->Settings().Digit('2'), 5);
    window->CloseProgram();
  });
}

// The sensitivity box shows the trackbar's value; typing into it does nothing.
TEST_F(InputPageTest, TheSensitivityBoxIsReadOnly) {
  PlugInstrument();
  RunWindow([&] {
    ShowInputPage();
    auto* box = qobject_cast<QLineEdit*>(Page().Control(kInputSensitivityEdit));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    window->CloseProgram();
  });
}

}  // namespace

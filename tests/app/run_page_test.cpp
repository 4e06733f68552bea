// The Run page on the real program against a simulated instrument: what it
// shows of the polled readings, and what reaches the instrument when the
// operator clicks, types and moves the focus.
#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"
#include "tests/support/comma_locale.h"

namespace {

constexpr char kPoll[] = "27 0D";
constexpr int kReadingFields[] = {kRunStatusEdit, kRunBatchTargetEdit, kRunBatchCountEdit, kRunRateEdit,
                                  kRunTotalCountEdit};
constexpr int kRunButtons[] = {kRunStartButton, kRunResetButton, kRunStopButton, kRunUnlockButton};

class RunPageTest : public AppTest {
 protected:
  static size_t LogEnd(sim::PtyInstrument& instrument) { return instrument.Log().Lines().size(); }

  // The frames the tool sent from log line `from` on, as hex.
  static std::vector<std::string> Received(sim::PtyInstrument& instrument, size_t from) {
    return ReceivedFrames(instrument.Log(), from);
  }
  // The same without the polls.
  static std::vector<std::string> Sent(sim::PtyInstrument& instrument, size_t from) {
    std::vector<std::string> frames = Received(instrument, from);
    std::erase(frames, kPoll);
    return frames;
  }

  // Lets the page poll twice more: one whole poll has then been shown, and
  // anything sent before it has reached the log.
  void LetPoll(sim::PtyInstrument& instrument) {
    size_t from = LogEnd(instrument);
    EXPECT_TRUE(WaitFor([&] { return std::ranges::count(Received(instrument, from), std::string(kPoll)) >= 2; }));
  }

  // Shows whether the editor is open, with the polled target and "Unlock"
  // hidden while it is.
  void ExpectEditing(bool open) {
    EXPECT_EQ(Run().editingTarget, open);
    EXPECT_EQ(Run().IsControlShown(kRunBatchTargetEditor), open);
    EXPECT_EQ(Run().IsControlShown(kRunBatchTargetEdit), !open);
    EXPECT_EQ(Run().IsControlShown(kRunUnlockButton), !open);
  }

  QLineEdit* Editor() { return static_cast<QLineEdit*>(Run().Control(kRunBatchTargetEditor)); }
};

TEST_F(RunPageTest, RateAndTotalCountAreShownOnlyWhileTheInstrumentSendsThem) {
  struct Case {
    bool rate;
    bool total;
  };
  const Case cases[] = {{false, true}, {true, false}, {false, false}};
  sim::PtyInstrument& instrument = Plug("10000001");
  OnRunPage([&] {
    double hz = 10;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "rate " << c.rate << " total " << c.total);
      instrument.Engine().SetReadingsShown(c.rate, c.total);
      LetPoll(instrument);
      EXPECT_EQ(Run().IsControlShown(kRunRateLabel), c.rate);
      EXPECT_EQ(Run().IsControlShown(kRunRateEdit), c.rate);
      EXPECT_EQ(Run().IsControlShown(kRunTotalCountLabel), c.total);
      EXPECT_EQ(Run().IsControlShown(kRunTotalCountEdit), c.total);

      // Back with a new rate, which the field shows.
      hz += 10;
      instrument.Engine().SetFrequency(hz, sim::Clock::now());
      instrument.Engine().SetReadingsShown(true, true);
      LetPoll(instrument);
      for (int id : {kRunRateLabel, kRunRateEdit, kRunTotalCountLabel, kRunTotalCountEdit}) {
        EXPECT_TRUE(Run().IsControlShown(id)) << id;
      }
      EXPECT_EQ(Run().Text(kRunRateEdit), QString::number(hz, 'f', 1));
    }
  });
}

TEST_F(RunPageTest, StatusDigitsBecomeTheirTextsAndOthersKeepThePreviousText) {
  struct Step {
    uint8_t digit;
    const char* shown;
  };
  const Step steps[] = {{'3', "Prebatch"}, {'9', "Prebatch"}, {'0', "Stopped"}, {'5', "Stopped"},
                        {'4', "End"},      {'/', "End"},      {'2', "Batch"},   {'1', "Reset"}};
  sim::PtyInstrument& instrument = Plug("10000001");
  OnRunPage([&] {
    for (const Step& step : steps) {
      sim::Faults faults;
      faults.status_digit = step.digit;
      instrument.SetFaults(faults);
      LetPoll(instrument);
      EXPECT_EQ(Run().Text(kRunStatusEdit), step.shown) << step.digit;
    }
  });
}

TEST_F(RunPageTest, UnlockOpensTheEditorOnlyWhileTheLockStateAllowsIt) {
  struct Case {
    int lock;
    bool badLead;
    bool opens;
  };
  const Case cases[] = {{1, false, false}, {4, false, true}, {0, false, true},
                        {0, true, false},  {3, false, false}, {7, false, false}};
  sim::PtyInstrument& instrument = Plug("10000001");
  OnRunPage([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "lock " << c.lock << (c.badLead ? " with a bad lead" : ""));
      instrument.Engine().SetLock(c.lock, c.badLead);
      size_t from = LogEnd(instrument);
      ClickButton(Run(), kRunUnlockButton);
      EXPECT_EQ(Sent(instrument, from), std::vector<std::string>{"22 0D"});
      ExpectEditing(c.opens);
      if (!c.opens) continue;
      EXPECT_EQ(Run().FocusedId(), kRunBatchTargetEditor);
      EXPECT_EQ(Editor()->text(), Run().batchTargetText);
      EXPECT_EQ(Editor()->selectedText(), Editor()->text());
      QTest::keyClick(Editor(), Qt::Key_Return);
      ExpectEditing(false);
    }
  });
}

// A typed target is written in the batch decimals, or refused with the
// largest target that fits; it is never made into another number.
TEST_F(RunPageTest, ATypedTargetIsWrittenInTheBatchDecimalsOrRefused) {
  struct Case {
    const char* typed;
    int lockAtCommit;
    std::optional<const char*> sent;  // the target written; none when nothing is
    bool refused;                      // the operator is told the largest target that fits
  };
  const Case cases[] = {
      {"5", 0, "5.00", false},
      {"0012.3", 4, "12.30", false},
      {"1234.567", 0, "1234.57", false}, // rounded to the decimals
      {"123456", 0, std::nullopt, true},   // not moved to 1234.56
      {"99999.999", 0, std::nullopt, true},
      {"123456789", 0, std::nullopt, true},
      {"1e99", 0, std::nullopt, true},
      {"7.25x", 0, std::nullopt, true},
      {"42", 1, std::nullopt, false},  // the batch started meanwhile
  };
  sim::PtyInstrument& instrument = Plug("10000001");
  instrument.Engine().SetSetting('H', "2", sim::Clock::now());
  OnRunPage([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      double before = instrument.Settings().Number('K');
      instrument.Engine().SetLock(0);
      ClickButton(Run(), kRunUnlockButton);
      ASSERT_TRUE(Run().editingTarget);
      QTest::keyClicks(Editor(), c.typed);
      instrument.Engine().SetLock(c.lockAtCommit);
      size_t from = LogEnd(instrument);
      std::size_t messages = responder.messages.size();

      QTest::keyClick(Editor(), Qt::Key_Return);  // the focus goes to "Start" and editing ends
      EXPECT_EQ(Run().FocusedId(), kRunStartButton);
      ExpectEditing(false);
      std::vector<std::string> sent = Sent(instrument, from);
      if (c.refused) {
        EXPECT_EQ(sent, std::vector<std::string>{});
        ASSERT_EQ(responder.messages.size(), messages + 1);
        EXPECT_NE(responder.messages.back().find(u"9999.99"), std::u16string::npos);
        EXPECT_EQ(instrument.Settings().Number('K'), before);
        continue;
      }
      EXPECT_EQ(responder.messages.size(), messages);
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent[0], "22 0D");
      if (!c.sent) {
        EXPECT_EQ(sent.size(), 1u);
        EXPECT_EQ(instrument.Settings().Number('K'), before);
        continue;
      }
      EXPECT_EQ(Editor()->text(), *c.sent);
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[1].substr(0, 5), "14 4B");  // the batch quantity
      EXPECT_DOUBLE_EQ(instrument.Settings().Number('K'), QString(*c.sent).toDouble());
      LetPoll(instrument);
      EXPECT_EQ(Run().Text(kRunBatchTargetEdit), *c.sent);  // as the instrument now reports it
    }
  });
}

// Under a locale that writes a decimal comma, the operator's comma is a
// decimal point and its points group thousands.
TEST_F(RunPageTest, ATargetTypedWithTheLocalesDecimalCommaIsTaken) {
  CommaLocale german;
  sim::PtyInstrument& instrument = Plug("10000001");
  instrument.Engine().SetSetting('H', "2", sim::Clock::now());
  OnRunPage([&] {
    for (auto [typed, written] : {std::pair{"12,5", 12.5}, std::pair{"1.234,5", 1234.5}}) {
      SCOPED_TRACE(typed);
      ClickButton(Run(), kRunUnlockButton);
      ASSERT_TRUE(Run().editingTarget);
      QTest::keyClicks(Editor(), typed);
      QTest::keyClick(Editor(), Qt::Key_Return);
      ExpectEditing(false);
      EXPECT_DOUBLE_EQ(instrument.Settings().Number('K'), written);
    }
  });
}

// What the editor opened with, unchanged, is no target the operator chose:
// an empty or "HIGH" reading is never written as 0.
TEST_F(RunPageTest, AnUnchangedTargetIsNeverWritten) {
  sim::PtyInstrument& instrument = Plug("10000001");
  OnRunPage([&] {
    for (const char* shown : {"", "HIGH", "90000.00"}) {
      SCOPED_TRACE(shown);
      Run().batchTargetText = shown;
      Run().MembersToControls();
      ClickButton(Run(), kRunUnlockButton);
      ASSERT_TRUE(Run().editingTarget);
      size_t from = LogEnd(instrument);
      QTest::keyClick(Editor(), Qt::Key_Return);
      ExpectEditing(false);
      EXPECT_EQ(ReceivedFrames(instrument.Log(), from, "14 "), std::vector<std::string>{});
    }
  });
}

TEST_F(RunPageTest, EscapeNeitherEndsEditingNorClosesAnything) {
  sim::PtyInstrument& instrument = Plug("10000001");
  OnRunPage([&] {
    ClickButton(Run(), kRunUnlockButton);
    size_t from = LogEnd(instrument);
    QTest::keyClick(Editor(), Qt::Key_Escape);
    LetPoll(instrument);
    ExpectEditing(true);
    EXPECT_EQ(Run().FocusedId(), kRunBatchTargetEditor);
    EXPECT_EQ(Sent(instrument, from), std::vector<std::string>{});
    EXPECT_TRUE(Link().LinkOpen);
    EXPECT_EQ(Tab(), kRunTab);
  });
}

TEST_F(RunPageTest, ClickingIntoAReadingShowsItOnTheInstrumentAndLeavesTheFocusOnStart) {
  struct Case {
    int field;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {kRunRateEdit, {"21 30 0D"}},       {kRunBatchTargetEdit, {"21 31 0D"}}, {kRunStatusEdit, {"21 32 0D"}},
      {kRunTotalCountEdit, {"21 33 0D"}}, {kRunBatchCountEdit, {}},
  };
  sim::PtyInstrument& instrument = Plug("10000001");
  OnRunPage([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.field);
      ClickButton(Run(), kRunStopButton);  // the focus elsewhere than on "Start" first
      size_t from = LogEnd(instrument);
      QTest::mouseClick(Run().Control(c.field), Qt::LeftButton);
      EXPECT_EQ(Run().FocusedId(), kRunStartButton);
      LetPoll(instrument);
      EXPECT_EQ(Sent(instrument, from), c.sent);
    }
  });
}

// A click into a reading moves the focus on to "Start" while the field is
// still taking it in; the field must not be left with a caret of its own.
// The caret is made steady, and a field that draws one looks different
// once told that it has lost the focus.
TEST_F(RunPageTest, AReadingFieldLeftForStartDrawsNoCaret) {
  const int fields[] = {kRunRateEdit, kRunBatchTargetEdit, kRunStatusEdit, kRunTotalCountEdit, kRunBatchCountEdit};
  const int flashTime = QApplication::cursorFlashTime();
  QApplication::setCursorFlashTime(0);  // no blinking: a caret shown is always drawn
  Plug("10000001");
  OnRunPage([&] {
    for (int field : fields) {
      SCOPED_TRACE(field);
      ClickButton(Run(), kRunStopButton);
      auto* edit = static_cast<QLineEdit*>(Run().Control(field));
      QTest::mouseClick(edit, Qt::LeftButton);
      ASSERT_TRUE(WaitFor([&] { return Run().FocusedId() == kRunStartButton; }));
      EXPECT_FALSE(edit->hasFocus());
      QImage shown = edit->grab().toImage();
      QFocusEvent left(QEvent::FocusOut, Qt::ActiveWindowFocusReason);  // keeps any selection
      QApplication::sendEvent(edit, &left);
      EXPECT_EQ(shown, edit->grab().toImage()) << "the field draws a caret";
    }
  });
  QApplication::setCursorFlashTime(flashTime);
}

TEST_F(RunPageTest, BatchButtonsSendTheirCommandsAndTheStatusFollows) {
  struct Case {
    int button;
    const char* frame;
    const char* status;
  };
  const Case cases[] = {
      {kRunStartButton, "2A 0D", "Batch"},
      {kRunStopButton, "2B 0D", "Stopped"},
      {kRunResetButton, "23 0D", "Reset"},
      {kRunStartButton, "2A 0D", "Batch"},
  };
  sim::PtyInstrument& instrument = Plug("10000001");
  instrument.Engine().SetFrequency(1, sim::Clock::now());  // the batch does not end meanwhile
  OnRunPage([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.frame);
      size_t from = LogEnd(instrument);
      ClickButton(Run(), c.button);
      EXPECT_EQ(Sent(instrument, from), std::vector<std::string>{c.frame});
      EXPECT_TRUE(WaitFor([&] { return Run().Text(kRunStatusEdit) == c.status; })) << Run().Text(kRunStatusEdit).toStdString();
      EXPECT_TRUE(Run().TimerRunning(PollTimer));
    }
  });
}

TEST_F(RunPageTest, WithoutAnInstrumentThePageStartsNoPolling) {
  RunWindow([&] {
    ASSERT_FALSE(Link().LinkOpen);
    window->tabHost.SelectTab(kRunTab);
    EXPECT_TRUE(Run().IsShown());
    EXPECT_FALSE(Run().TimerRunning(PollTimer));
    EXPECT_EQ(Run().Text(kRunStatusEdit), "");
    window->CloseProgram();
  });
}

// With nothing connected there is nothing to click and no reading; an
// instrument that arrives while the page is shown brings both.
TEST_F(RunPageTest, WithoutAnInstrumentNothingCanBeClickedUntilOneArrives) {
  RunWindow([&] {
    window->tabHost.SelectTab(kRunTab);
    for (int id : kRunButtons) EXPECT_FALSE(Run().IsControlEnabled(id)) << id;
    for (int id : kReadingFields) EXPECT_EQ(Run().Text(id), "") << id;

    Plug("10000001");
    ASSERT_TRUE(WaitFor([&] { return !Run().Text(kRunStatusEdit).isEmpty(); }));
    EXPECT_EQ(Tab(), kRunTab);
    for (int id : kRunButtons) EXPECT_TRUE(Run().IsControlEnabled(id)) << id;
    for (int id : kReadingFields) EXPECT_TRUE(Run().IsControlEnabled(id)) << id;
    window->CloseProgram();
  });
}

// Readings that stop coming, silent or garbled, stay on screen greyed and
// the status line says since when; the next good reading brings the live
// fields and the connection status back.
TEST_F(RunPageTest, ReadingsThatStopAreGreyedAndTheStatusLineSaysSinceWhen) {
  sim::Faults silent;
  silent.no_reply = true;
  silent.no_reply_command = 0x27;
  sim::Faults garbled;
  garbled.garbage = sim::Garbage::kReadings;
  const std::pair<const char*, sim::Faults> cases[] = {{"silent", silent}, {"garbled", garbled}};
  const QString prefix = "No reading from 10000001 since ";
  sim::PtyInstrument& instrument = Plug("10000001");
  instrument.Engine().SetFrequency(0, sim::Clock::now());  // the readings stand still
  OnRunPage([&] {
    const QString connected = Status();
    for (const auto& [name, faults] : cases) {
      SCOPED_TRACE(name);
      LetPoll(instrument);
      std::array<QString, std::size(kReadingFields)> shown;
      for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = Run().Text(kReadingFields[i]);
      const QTime stopped = QTime::currentTime();
      instrument.SetFaults(faults);

      ASSERT_TRUE(WaitFor([&] { return Status().startsWith(prefix); })) << Status().toStdString();
      const QTime since = QTime::fromString(Status().mid(prefix.size()), "HH:mm:ss");
      ASSERT_TRUE(since.isValid()) << Status().toStdString();
      EXPECT_LE(std::abs(QTime(stopped.hour(), stopped.minute(), stopped.second()).secsTo(since)), 2);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_FALSE(Run().IsControlEnabled(kReadingFields[i])) << kReadingFields[i];
        EXPECT_EQ(Run().Text(kReadingFields[i]), shown[i]) << kReadingFields[i];
      }
      EXPECT_FALSE(shown[0].isEmpty());

      instrument.SetFaults({});
      ASSERT_TRUE(WaitFor([&] { return Status() == connected; })) << Status().toStdString();
      for (int id : kReadingFields) EXPECT_TRUE(Run().IsControlEnabled(id)) << id;
    }
  });
}

TEST_F(RunPageTest, LeavingStopsPollingAndShowingAgainReadsNoSettings) {
  constexpr char kSettingsRequest[] = "20 50 0D";
  sim::PtyInstrument& instrument = Plug("10000001");
  OnRunPage([&] {
    EXPECT_EQ(std::ranges::count(Received(instrument, 0), std::string(kSettingsRequest)), 1);
    EXPECT_TRUE(Run().TimerRunning(PollTimer));
    window->tabHost.SelectTab(kConnectionTab);
    EXPECT_FALSE(Run().TimerRunning(PollTimer));
    window->tabHost.SelectTab(kRunTab);
    EXPECT_TRUE(Run().TimerRunning(PollTimer));
    EXPECT_EQ(Run().FocusedId(), kRunStartButton);
    LetPoll(instrument);
    EXPECT_EQ(std::ranges::count(Received(instrument, 0), std::string(kSettingsRequest)), 1);
  });
}

}  // namespace

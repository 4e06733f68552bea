// The Batch page on the real program against a simulated instrument.
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "pages/batch_page.h"
#include "tests/app/settings_page_fixture.h"
#include "tests/support/comma_locale.h"

namespace {

constexpr char kMultiplyScaleMode[] = "14 33 30 0D";  // '3' '0'
constexpr char kTotalPlacesSix[] = "14 38 36 0D";     // '8' '6'
// Every write of an instrument with all parameters, in the instrument's order.
constexpr char kAllBatchWrites[] = "3GHKI78JLMm";

class BatchPageTest : public SettingsPageTest {
 protected:
  BatchDialog& Page() { return window->tabHost.batchPage; }
  void Click(int id) { ClickButton(Page(), id); }
  void Type(int id, const QString& text) { SettingsPageTest::Type(Page(), id, text); }
  std::vector<int> LockTexts() {
    return Shown(Page(), {kBatchCtrlLockText, kBatchRunningLockText, kBatchSetModeLockText});
  }
};

TEST_F(BatchPageTest, ShowsOnlyTheGroupsTheInstrumentReports) {
  PlugInstrument();
  instrument->Engine().SetPresent("3GHIK");
  Set('3', "1");
  Set('G', "2");
  Set('H', "1");
  Set('K', "250");
  Set('I', "1");
  RunWindow([&] {
    ShowTab(kBatchTab);
    EXPECT_TRUE(Page().IsChecked(kBatchDivideRadio));
    EXPECT_EQ(Page().Text(kBatchScaleLabel), "Divide By");
    EXPECT_EQ(Page().Text(kBatchScaleEdit), "2.00000");
    EXPECT_EQ(Page().Text(kBatchScaleDecimalsEdit), "1");
    EXPECT_EQ(Page().Text(kBatchQuantityEdit), "250.0");
    EXPECT_TRUE(Page().IsChecked(kBatchDownRadio));
    for (int id : {kBatchScaleModeFrame, kBatchMultiplyRadio, kBatchScaleFrame, kBatchScaleEdit, kBatchCountFrame,
                   kBatchQuantityEdit, kBatchUpRadio, kBatchDownRadio})
      EXPECT_TRUE(Page().IsControlShown(id)) << id;
    for (int id : {kBatchTotalScaleFrame, kBatchTotalScaleEdit, kBatchPrebatchFrame, kBatchPrebatchEdit,
                   kBatchCorrectionFrame, kBatchCorrectionAutoRadio, kBatchCorrectionValueEdit})
      EXPECT_FALSE(Page().IsControlShown(id)) << id;
    EXPECT_TRUE(LockTexts().empty());
    EXPECT_EQ(Page().FocusedId(), kBatchUndoButton);
    window->CloseProgram();
  });
}

// Until the instrument has answered, the page shows no lock text (not the
// three on top of each other) and offers nothing to edit.
TEST_F(BatchPageTest, WithoutSettingsNoLockTextAndNothingToEdit) {
  PlugInstrument();
  RunWindow([&] {
    sim::Faults faults;
    faults.no_reply = true;
    faults.no_reply_command = 0x20;  // only the settings request
    instrument->Engine().SetFaults(faults);
    std::size_t mark = Mark();
    ShowTab(kBatchTab);
    EXPECT_FALSE(Received(mark, kSettingsRequest).empty());
    EXPECT_TRUE(LockTexts().empty());
    EXPECT_FALSE(Page().IsControlEnabled(kBatchApplyButton));
    EXPECT_FALSE(Page().IsControlEnabled(kBatchScaleEdit));
    window->CloseProgram();
  });
}

TEST_F(BatchPageTest, MultiplyChangesBothCaptionsAndApplySendsEveryParameterInOrder) {
  PlugInstrument();
  Set('3', "1");
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    std::size_t mark = Mark();
    Click(kBatchMultiplyRadio);
    EXPECT_EQ(Page().Text(kBatchScaleLabel), "Multiply By");
    EXPECT_EQ(Page().Text(kBatchTotalScaleLabel), "Multiply By");
    EXPECT_TRUE(Writes(mark).empty());
    Click(kBatchApplyButton);
    ASSERT_FALSE(Writes(mark).empty());
    EXPECT_EQ(Writes(mark).front(), kMultiplyScaleMode);
    EXPECT_EQ(WrittenCodes(mark), kAllBatchWrites);
    EXPECT_EQ(instrument->Settings().Digit('3'), 0);
    window->CloseProgram();
  });
}

// --- typed entries, normalised when the field loses the focus

struct Entry {
  const char* name;
  int field;
  const char* typed;
  std::vector<std::pair<int, const char*>> shown;  // every field after the entry
  const char* sentFrame;                           // a write Apply then sends, or nullptr
};

void PrintTo(const Entry& entry, std::ostream* os) { *os << entry.name; }

class BatchEntries : public BatchPageTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(BatchEntries, AreNormalisedOnFocusLossAndSentAsShown) {
  const Entry& e = GetParam();
  PlugInstrument();
  Set('G', "2");
  Set('H', "1");
  Set('K', "250");
  Set('J', "5");
  Set('M', "0.5");
  Set('7', "3");
  Set('8', "2");
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    Type(e.field, e.typed);
    for (const auto& [id, text] : e.shown) EXPECT_EQ(Page().Text(id), text) << id;
    std::size_t mark = Mark();
    Click(kBatchApplyButton);
    if (e.sentFrame) {
      std::vector<std::string> writes = Writes(mark);
      EXPECT_NE(std::find(writes.begin(), writes.end(), e.sentFrame), writes.end());
    }
    window->CloseProgram();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Fields, BatchEntries,
    ::testing::Values(
        Entry{"BatchPlacesReformatTheQuantities",
              kBatchScaleDecimalsEdit,
              "3",
              {{kBatchQuantityEdit, "250.000"},
               {kBatchPrebatchEdit, "5.000"},
               {kBatchCorrectionValueEdit, "0.500"},
               {kBatchScaleEdit, "2.00000"},
               {kBatchTotalScaleEdit, "3.00000"},
               {kBatchTotalScaleDecimalsEdit, "2"}},
              "14 48 33 0D"},
        Entry{"TotalPlacesSix",
              kBatchTotalScaleDecimalsEdit,
              "6",
              {{kBatchTotalScaleDecimalsEdit, "6"}, {kBatchQuantityEdit, "250.0"}},
              kTotalPlacesSix},
        // Untouched quantities are shown in the new places as the instrument
        // holds them; their bytes go back unchanged.
        Entry{"SixPlacesShowTheInstrumentsValues",
              kBatchScaleDecimalsEdit,
              "6",
              {{kBatchCorrectionValueEdit, "0.500000"}, {kBatchPrebatchEdit, "5.000000"}},
              "14 48 36 0D"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchPageTest, AQuantityIsStoredAsShown) {
  PlugInstrument();
  Set('H', "6");
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    Type(kBatchCorrectionValueEdit, "0.123456");
    EXPECT_EQ(Page().Text(kBatchCorrectionValueEdit), "0.12346");
    Click(kBatchApplyButton);
    EXPECT_DOUBLE_EQ(instrument->Settings().Number('M'), 0.12346);
    window->CloseProgram();
  });
}

// Undo puts the instrument's values back: nothing is left to write.
TEST_F(BatchPageTest, ApplyWithoutEditsOrAfterUndoSendsNothing) {
  PlugInstrument();
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    std::size_t mark = Mark();
    Click(kBatchApplyButton);
    EXPECT_TRUE(Writes(mark).empty());
    Type(kBatchPrebatchEdit, "7");
    Click(kBatchUndoButton);
    EXPECT_EQ(Page().Text(kBatchPrebatchEdit), "5.00");
    Click(kBatchApplyButton);
    EXPECT_TRUE(Writes(mark).empty());
    window->CloseProgram();
  });
}

// A digit outside a radio group's range leaves it without a selection; the
// instrument keeps its digit: it is not written back, nothing is made up.
TEST_F(BatchPageTest, ARadioGroupWithoutSelectionKeepsTheStoredDigit) {
  PlugInstrument();
  Set('3', "2");
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    EXPECT_EQ(Page().RadioIndex(kBatchMultiplyRadio), -1);
    std::size_t mark = Mark();
    Click(kBatchApplyButton);
    EXPECT_TRUE(Writes(mark).empty());
    Type(kBatchPrebatchEdit, "7");
    Click(kBatchApplyButton);
    EXPECT_EQ(WrittenCodes(mark), "GHKI78JLMm");
    EXPECT_EQ(instrument->Settings().Digit('3'), 2);
    window->CloseProgram();
  });
}

TEST_F(BatchPageTest, LockTextFollowsOnlyTheWayIntoAndOutOfTheUnlockedState) {
  PlugInstrument();
  instrument->Engine().SetLock(1);
  RunWindow([&] {
    ShowTab(kBatchTab);
    EXPECT_EQ(LockTexts(), std::vector<int>{kBatchRunningLockText});
    EXPECT_FALSE(Page().IsControlEnabled(kBatchApplyButton));
    EXPECT_FALSE(Page().IsControlEnabled(kBatchScaleEdit));

    instrument->Engine().SetLock(4);
    WaitForFrames(kLockQueryFrame, 2);
    EXPECT_EQ(LockTexts(), std::vector<int>{kBatchRunningLockText});

    Set('J', "42");
    std::size_t mark = Mark();
    instrument->Engine().SetLock(0);
    ASSERT_TRUE(WaitFor([&] { return Page().IsControlEnabled(kBatchApplyButton); }));
    EXPECT_FALSE(Received(mark, kSettingsRequest).empty());
    EXPECT_EQ(Page().Text(kBatchPrebatchEdit), "42.00");
    EXPECT_TRUE(LockTexts().empty());
    EXPECT_TRUE(Page().IsControlEnabled(kBatchScaleEdit));

    instrument->Engine().SetLock(3);
    ASSERT_TRUE(WaitFor([&] { return !Page().IsControlEnabled(kBatchApplyButton); }));
    EXPECT_EQ(LockTexts(), std::vector<int>{kBatchSetModeLockText});
    window->CloseProgram();
  });
}

TEST_F(BatchPageTest, ARefusedWriteStopsIsReportedAndTheInstrumentsValuesComeBack) {
  PlugInstrument();
  Set('G', "2");
  sim::Faults faults;
  faults.refused_code = 'G';
  instrument->Engine().SetFaults(faults);
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    Type(kBatchScaleEdit, "5");
    Type(kBatchPrebatchEdit, "9");
    std::size_t mark = Mark();
    Click(kBatchApplyButton);
    EXPECT_EQ(WrittenCodes(mark), "3G");  // nothing after the refusal, no closing frame
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_NE(responder.messages[0].find(u"batch scale factor"), std::u16string::npos);
    EXPECT_FALSE(Received(mark, kSettingsRequest).empty());
    EXPECT_EQ(Page().Text(kBatchScaleEdit), "2.00000");
    EXPECT_EQ(Page().Text(kBatchPrebatchEdit), "5.00");
    WaitForFrames(kLockQueryFrame, 2);  // polling goes on
    window->CloseProgram();
  });
}

// Leaving the page applies its edits, and from then on it polls nothing.
TEST_F(BatchPageTest, AHiddenPageAppliesAndPollsNothing) {
  PlugInstrument();
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    Type(kBatchPrebatchEdit, "8");
    std::size_t mark = Mark();
    ShowTab(kRunTab);
    EXPECT_EQ(WrittenCodes(mark), kAllBatchWrites);
    EXPECT_DOUBLE_EQ(instrument->Settings().Number('J'), 8);
    std::size_t hidden = Mark();
    WaitForFrames("27 0D", 5);  // the Run page's polls
    EXPECT_TRUE(Received(hidden, kLockQueryFrame).empty());
    window->CloseProgram();
  });
}

// --- what reaches the instrument is what the operator chose

// A quantity beyond the six positions (90000.000 with two decimals) is
// shown as the instrument holds it and, untouched, goes back byte for byte
// when another setting is applied; it is never shown or sent a tenth as
// large.
TEST_F(BatchPageTest, AnUntouchedValueGoesBackExactlyAsTheInstrumentHoldsIt) {
  PlugInstrument();
  Set('H', "2");
  const sim::ValueField quantity{'9', '0', '0', '0', '0', '0', '0', '0', '4', '0'};
  ASSERT_TRUE(instrument->Engine().SetField('K', quantity, sim::Clock::now()));
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    EXPECT_EQ(Page().Text(kBatchQuantityEdit), "90000.00");
    for (auto [what, edit] : {std::pair{"prebatch", kBatchPrebatchEdit}, std::pair{"scale mode", kBatchDivideRadio}}) {
      SCOPED_TRACE(what);
      std::size_t mark = Mark();
      if (edit == kBatchPrebatchEdit) Type(edit, "7");
      else Click(edit);
      Click(kBatchApplyButton);
      std::vector<std::string> writes = Writes(mark);
      EXPECT_NE(std::find(writes.begin(), writes.end(), "14 4B 39 30 30 30 30 30 30 30 34 30 0D"), writes.end());
      EXPECT_EQ(instrument->Settings().Field('K'), quantity);
    }
    window->CloseProgram();
  });
}

// A typed value its field cannot hold is refused with the largest one that
// fits, the field shows what it held before, and Apply writes nothing.
TEST_F(BatchPageTest, ATypedValueTheFieldCannotHoldIsRefused) {
  struct Case {
    int field;
    const char* typed;
    const char16_t* largest;
  };
  const Case cases[] = {
      {kBatchQuantityEdit, "123456", u"9999.99"},    // not moved to 1234.56
      {kBatchQuantityEdit, "99999.999", u"9999.99"},  // not rounded to 1000.00
      {kBatchPrebatchEdit, "7.25x", u"9999.99"},
      {kBatchPrebatchEdit, "abc", u"9999.99"},
      {kBatchScaleEdit, "1234567", u"999999"},
      {kBatchScaleEdit, "-3", u"999999"},
      {kBatchScaleDecimalsEdit, "9", u"6"},
      {kBatchTotalScaleDecimalsEdit, "7", u"6"},
  };
  PlugInstrument();
  Set('H', "2");
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      const QString before = Page().Text(c.field);
      const std::size_t messages = responder.messages.size();
      std::size_t mark = Mark();
      Type(c.field, c.typed);
      ASSERT_EQ(responder.messages.size(), messages + 1);
      EXPECT_NE(responder.messages.back().find(c.largest), std::u16string::npos);
      EXPECT_EQ(Page().Text(c.field), before);
      Click(kBatchApplyButton);
      EXPECT_TRUE(Writes(mark).empty());
    }
    window->CloseProgram();
  });
}

TEST_F(BatchPageTest, AValueTypedWithTheLocalesDecimalCommaIsThatNumber) {
  CommaLocale german;
  PlugInstrument();
  Set('H', "2");
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    Type(kBatchPrebatchEdit, "12,5");
    EXPECT_EQ(Page().Text(kBatchPrebatchEdit), "12.50");
    Type(kBatchQuantityEdit, "1.234,5");
    EXPECT_EQ(Page().Text(kBatchQuantityEdit), "1234.50");
    Click(kBatchApplyButton);
    EXPECT_DOUBLE_EQ(instrument->Settings().Number('J'), 12.5);
    EXPECT_DOUBLE_EQ(instrument->Settings().Number('K'), 1234.5);
    window->CloseProgram();
  });
}

// A tab clicked while Apply's frames are under way waits for them: the write
// carries the typed value, no other page reads the settings meanwhile, and
// the page asked for follows.
TEST_F(BatchPageTest, ATabClickedDuringAWriteWaitsForIt) {
  PlugInstrument();
  Set('J', "654");
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    Type(kBatchPrebatchEdit, "765");
    std::size_t mark = Mark();
    int writesUnderWay = -1;
    QTimer::singleShot(0, [&] {  // runs while the write lets messages in
      writesUnderWay = window->link.WritesUnderWay;
      ClickTab(kRateTab);
    });
    Click(kBatchApplyButton);
    EXPECT_EQ(writesUnderWay, 1);
    ASSERT_TRUE(WaitFor([&] { return window->tabHost.currentTab == kRateTab; }));
    EXPECT_DOUBLE_EQ(instrument->Settings().Number('J'), 765);
    // One group of writes, and no page reads the settings before it ends.
    const std::vector<std::string> frames = Received(mark);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), kEndOfWrites), 1);
    const auto closing = std::find(frames.begin(), frames.end(), kEndOfWrites);
    ASSERT_NE(closing, frames.end());
    EXPECT_EQ(std::find(frames.begin(), closing, kSettingsRequest), closing);
    window->CloseProgram();
  });
}

// An unanswered lock query is no lock: the operator's edits stay, and only
// after a second of silence the page says the instrument is not answering.
TEST_F(BatchPageTest, ALockQueryWithoutAnswerKeepsTheEdits) {
  PlugInstrument();
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    Type(kBatchPrebatchEdit, "42");
    // Silent for a poll or two (each poll asks five times).
    sim::Faults faults;
    faults.no_reply = true;
    faults.no_reply_command = 0x22;
    faults.no_reply_for = std::chrono::milliseconds(300);
    instrument->Engine().SetFaults(faults);
    std::size_t mark = Mark();
    ASSERT_TRUE(WaitFor([&] { return instrument->Engine().GetFaults().no_reply == false; }));
    WaitForFrames(kLockQueryFrame, 2);
    EXPECT_GT(Received(mark, kLockQueryFrame).size(), 5u);  // some went unanswered
    EXPECT_EQ(Page().Text(kBatchPrebatchEdit), "42.00");
    EXPECT_TRUE(LockTexts().empty());
    EXPECT_TRUE(Page().IsControlEnabled(kBatchApplyButton));
    EXPECT_FALSE(Page().IsControlShown(kBatchSilentText));

    faults.no_reply_for.reset();
    instrument->Engine().SetFaults(faults);
    ASSERT_TRUE(WaitFor([&] { return Page().IsControlShown(kBatchSilentText); }));
    EXPECT_EQ(Page().Text(kBatchPrebatchEdit), "42.00");
    EXPECT_TRUE(LockTexts().empty());
    instrument->Engine().SetFaults({});
    ASSERT_TRUE(WaitFor([&] { return !Page().IsControlShown(kBatchSilentText); }));
    mark = Mark();
    Click(kBatchApplyButton);
    EXPECT_DOUBLE_EQ(instrument->Settings().Number('J'), 42);
    EXPECT_FALSE(Writes(mark).empty());
    window->CloseProgram();
  });
}

// A write that goes unanswered, or whose instrument goes away, is reported
// as such; "did not accept" is kept for a refusal.
TEST_F(BatchPageTest, AWriteThatDoesNotGoThroughSaysWhy) {
  struct Case {
    const char* name;
    sim::Faults faults;
    const char16_t* said;
  };
  sim::Faults silent;
  silent.no_reply = true;
  silent.no_reply_command = 0x14;
  sim::Faults refusing;
  refusing.refused_code = 'J';
  const Case cases[] = {
      {"silent", silent, u"the instrument is not answering"},
      {"refusing", refusing, u"did not accept the prebatch quantity"},
  };
  PlugInstrument();
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Type(kBatchPrebatchEdit, "7");
      instrument->Engine().SetFaults(c.faults);
      const std::size_t messages = responder.messages.size();
      Click(kBatchApplyButton);
      ASSERT_EQ(responder.messages.size(), messages + 1);
      EXPECT_NE(responder.messages.back().find(c.said), std::u16string::npos)
          << QString::fromStdU16String(responder.messages.back()).toStdString();
      instrument->Engine().SetFaults({});
      Click(kBatchUndoButton);
    }
    window->CloseProgram();
  });
}

// A page shown again whose settings read fails shows what an earlier visit
// left: it offers nothing to write until a read succeeds, which the next
// polls try.
TEST_F(BatchPageTest, AFailedReadLeavesNothingToWriteUntilTheNextReadSucceeds) {
  PlugInstrument();
  RunWindow([&] {
    Activate();
    ShowTab(kBatchTab);
    ShowTab(kRunTab);
    Set('J', "9");
    sim::Faults faults;
    faults.no_reply = true;
    faults.no_reply_command = 0x20;  // only the settings request
    instrument->Engine().SetFaults(faults);
    ShowTab(kBatchTab);
    EXPECT_EQ(Page().Text(kBatchPrebatchEdit), "5.00");  // the earlier visit's
    EXPECT_FALSE(Page().IsControlEnabled(kBatchApplyButton));
    EXPECT_FALSE(Page().IsControlEnabled(kBatchPrebatchEdit));

    instrument->Engine().SetFaults({});
    ASSERT_TRUE(WaitFor([&] { return Page().IsControlEnabled(kBatchApplyButton); }));
    EXPECT_EQ(Page().Text(kBatchPrebatchEdit), "9.00");
    window->CloseProgram();
  });
}

}  // namespace

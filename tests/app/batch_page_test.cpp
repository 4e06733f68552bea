// The Batch page on the real program against a simulated instrument.
#include <algorithm>
#include <string>
#include <vector>

#include "pages/batch_page.h"
#include "tests/app/settings_page_fixture.h"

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
        Entry{"TotalPlacesAtMostSix",
              kBatchTotalScaleDecimalsEdit,
              "9",
              {{kBatchTotalScaleDecimalsEdit, "6"}, {kBatchQuantityEdit, "250.0"}},
              kTotalPlacesSix},
        // Six decimals do not fit the value field below 1: the page shows the
        // five that are sent.
        Entry{"SixPlacesShowWhatTheFieldCarries",
              kBatchScaleDecimalsEdit,
              "6",
              {{kBatchCorrectionValueEdit, "0.50000"}, {kBatchPrebatchEdit, "5.00000"}},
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

TEST_F(BatchPageTest, ApplyWithoutEditsSendsNothingButAfterUndoEverything) {
  PlugInstrument();
  RunWindow([&] {
    ShowTab(kBatchTab);
    std::size_t mark = Mark();
    Click(kBatchApplyButton);
    EXPECT_TRUE(Writes(mark).empty());
    Click(kBatchUndoButton);
    Click(kBatchApplyButton);
    EXPECT_EQ(WrittenCodes(mark), kAllBatchWrites);
    window->CloseProgram();
  });
}

// A digit outside a radio group's range leaves it without a selection; the
// instrument's digit is kept and sent back, nothing is made up.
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
    ASSERT_FALSE(Writes(mark).empty());
    EXPECT_EQ(Writes(mark).front(), "14 33 32 0D");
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

}  // namespace

// The Rate page on the real program against a simulated instrument.
#include <QComboBox>
#include <algorithm>
#include <string>
#include <vector>

#include "pages/rate_page.h"
#include "tests/app/settings_page_fixture.h"

namespace {

// Every write of an instrument with all parameters, in the instrument's order.
constexpr char kAllRateWrites[] = "456:;=>DCB?@Am";

// Common base of the tests here. Page() reaches through the window, so the tests use it, Click and
// Type only inside the callback given to RunWindow.
class RatePageTest : public SettingsPageTest {
 protected:
  RateDialog& Page() { return window->tabHost.ratePage; }
  void Click(int id) { ClickButton(Page(), id); }
  // The base class must be named: this two-argument Type hides the inherited one, so an
  // unqualified call would look only here and not compile.
  void Type(int id, const QString& text) { SettingsPageTest::Type(Page(), id, text); }
};

// One case of the factor test: the digit stored under code '3' and the caption it must give the
// factor field. The name becomes the test's suffix, so it must be unique and valid in a test name.
struct FactorRow {
  const char* name;
  const char* scaleMode;
  const char* caption;
};

// GoogleTest finds this by argument lookup and shows the row's name in its output instead of the
// raw bytes of the struct.
void PrintTo(const FactorRow& row, std::ostream* os) { *os << row.name; }

class RateFactorRow : public RatePageTest, public ::testing::WithParamInterface<FactorRow> {};

TEST_P(RateFactorRow, ShowsOnlyTheRowsTheInstrumentReports) {
  PlugInstrument();
  // Only these four codes are reported as present, which is why the alarm, output and timing
  // controls further down must be hidden.
  instrument->Engine().SetPresent("3456");
  Set('3', GetParam().scaleMode);
  Set('4', "12.5");
  Set('5', "2");
  Set('6', "1.5");
  RunWindow([&] {
    ShowTab(kRateTab);
    // The factor has four decimals whatever code '5' holds, while the offset follows it: with 2
    // places, 1.5 reads "1.50".
    EXPECT_EQ(Page().Text(kRateFactorEdit), "12.5000");
    EXPECT_EQ(Page().Text(kRateDecimalsEdit), "2");
    EXPECT_EQ(Page().Text(kRateOffsetEdit), "1.50");
    EXPECT_EQ(Page().Text(kRateFactorLabel), GetParam().caption);
    for (int id : {kRateFactorEdit, kRateDecimalsEdit, kRateOffsetEdit}) EXPECT_TRUE(Page().IsControlShown(id)) << id;
    for (int id : {kRateAlarm1Edit, kRateAlarm2HighRadio, kRateUpdateTimeCombo, kRateWaitTimeEdit,
                   kRateDigitalScalingEdit, kRateReferenceEdit, kRateOutput4To20mARadio, kRateAnalogueFrame})
      EXPECT_FALSE(Page().IsControlShown(id)) << id;
    EXPECT_TRUE(Shown(Page(), {kRateCtrlLockText, kRateRunningLockText, kRateSetModeLockText}).empty());
    window->CloseProgram();
  });
}

INSTANTIATE_TEST_SUITE_P(ScaleMode, RateFactorRow,
                         ::testing::Values(FactorRow{"Multiply", "0", "Multiply By"},
                                           FactorRow{"Divide", "1", "Divide By"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- typed entries, normalised when the field loses the focus

struct Entry {
  const char* name;
  int field;
  const char* typed;
  // Control ids with the text each must show after the typing; an entry in one field may reformat
  // others.
  std::vector<std::pair<int, const char*>> shown;
  const char* sentFrame;  // a write Apply then sends, or nullptr
};

void PrintTo(const Entry& entry, std::ostream* os) { *os << entry.name; }

class RateEntries : public RatePageTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(RateEntries, AreNormalisedOnFocusLossAndSentAsShown) {
  const Entry& e = GetParam();
  PlugInstrument();
  Set('4', "12.5");
  Set('5', "2");
  Set('6', "1.5");
  Set(';', "80");
  Set('>', "20");
  Set('@', "4");
  Set('A', "100");
  RunWindow([&] {
    // The tests that type or click call this before they do; the factor test, which only reads the
    // page, does without it.
    Activate();
    ShowTab(kRateTab);
    Type(e.field, e.typed);
    // Read before Apply is clicked, so the new text must come from the entry itself and not from
    // sending it.
    for (const auto& [id, text] : e.shown) EXPECT_EQ(Page().Text(id), text) << id;
    // Taken just before the click, so that only the writes Apply causes are searched.
    std::size_t mark = Mark();
    Click(kRateApplyButton);
    if (e.sentFrame) {
      std::vector<std::string> writes = Writes(mark);
      // Looks for the frame anywhere among the writes, since Apply sends other codes too; order is
      // not tested here.
      EXPECT_NE(std::find(writes.begin(), writes.end(), e.sentFrame), writes.end());
    }
    window->CloseProgram();
  });
}

// The second byte of a frame is the code and the third is the value added to '0' (0x30). Places 3
// gives 35 33. A wait time of 20 gives 0x30 + 20 = 0x44, and 12 gives 0x3C, both past '9' (0x39).
// The scaling cases have no frame and check the text alone: 1.5 is cut to 1.00000 and -0.25 loses
// its sign. Changing the places from 2 to 3 reformats offset, levels, reference and full scale,
// but leaves the factor at 12.5000.
INSTANTIATE_TEST_SUITE_P(
    Fields, RateEntries,
    ::testing::Values(Entry{"PlacesReformatTheLevels",
                            kRateDecimalsEdit,
                            "3",
                            {{kRateOffsetEdit, "1.500"},
                             {kRateAlarm1Edit, "80.000"},
                             {kRateAlarm2Edit, "20.000"},
                             {kRateReferenceEdit, "4.000"},
                             {kRateFullScaleEdit, "100.000"},
                             {kRateFactorEdit, "12.5000"}},
                            "14 35 33 0D"},
                      Entry{"WaitTimeTwenty", kRateWaitTimeEdit, "20", {{kRateWaitTimeEdit, "20"}}, "14 43 44 0D"},
                      Entry{"WaitTimeZero", kRateWaitTimeEdit, "0", {{kRateWaitTimeEdit, "0"}}, "14 43 30 0D"},
                      Entry{"WaitTimeAboveNineTravelsPastTheDigits", kRateWaitTimeEdit, "12", {{kRateWaitTimeEdit, "12"}},
                            "14 43 3C 0D"},
                      Entry{"ScalingAtMostOne", kRateDigitalScalingEdit, "1.5", {{kRateDigitalScalingEdit, "1.00000"}},
                            nullptr},
                      Entry{"ScalingIsAMagnitude", kRateDigitalScalingEdit, "-0.25",
                            {{kRateDigitalScalingEdit, "0.25000"}}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RatePageTest, TheUpdateTimeListSelectsTheStoredIndexAndSendsTheChosenOne) {
  PlugInstrument();
  Set('D', "3");
  RunWindow([&] {
    Activate();
    ShowTab(kRateTab);
    std::vector<QString> entries;
    for (int i = 0; i < Page().ComboCount(kRateUpdateTimeCombo); ++i)
      entries.push_back(Page().ComboItemText(kRateUpdateTimeCombo, i));
    EXPECT_EQ(entries, (std::vector<QString>{"100 ms", "250 ms", "500 ms", "1 s", "3 s"}));
    EXPECT_EQ(Page().ComboSelection(kRateUpdateTimeCombo), 3);
    std::size_t mark = Mark();
    // One step down from index 3 ("1 s") reaches index 4 ("3 s"), the last entry, so the stored
    // digit must leave room for the move.
    QTest::keyClick(Page().Control(kRateUpdateTimeCombo), Qt::Key_Down);
    Click(kRateApplyButton);
    // Although one choice changed, Apply writes the whole set, in this exact order.
    EXPECT_EQ(WrittenCodes(mark), kAllRateWrites);
    EXPECT_EQ(instrument->Settings().Digit('D'), 4);
    window->CloseProgram();
  });
}

// Choices without a selection keep the instrument's digit; nothing is made
// up for them. The operator cannot empty a radio group with clicks, so the
// alarm group is emptied by the program here.
// Digits beyond the page's choices show as nothing chosen and stay as the
// instrument has them; a choice the operator cleared keeps its digit.
TEST_F(RatePageTest, ChoicesWithoutSelectionKeepTheStoredValue) {
  PlugInstrument();
  Set('?', "7");  // beyond the seven output modes
  Set('D', "6");  // beyond the update-time list
  Set(':', "0");
  RunWindow([&] {
    Activate();
    ShowTab(kRateTab);
    EXPECT_EQ(Page().RadioIndex(kRateOutputOffRadio), -1);
    EXPECT_EQ(Page().ComboSelection(kRateUpdateTimeCombo), -1);
    Page().SetRadioIndex(kRateAlarm1LowRadio, -1);
    std::size_t mark = Mark();
    Type(kRateOffsetEdit, "2");
    Click(kRateApplyButton);
    std::vector<std::string> writes = Writes(mark);
    // The cleared alarm group is still written, with its stored digit: 3A is ':' and 30 is '0'.
    EXPECT_NE(std::find(writes.begin(), writes.end(), "14 3A 30 0D"), writes.end());
    // Unlike the cleared group, the two digits the page cannot show are left out of the writes
    // altogether.
    EXPECT_EQ(WrittenCodes(mark).find_first_of("D?"), std::string::npos);
    EXPECT_EQ(instrument->Settings().Digit(':'), 0);
    EXPECT_EQ(instrument->Settings().Digit('?'), 7);
    window->CloseProgram();
  });
}

TEST_F(RatePageTest, ARefusedWriteStopsIsReportedAndTheInstrumentsValuesComeBack) {
  PlugInstrument();
  sim::Faults faults;
  // Code ';' sits in the middle of the write order, so the test can tell writes before the refusal
  // from those that must not follow.
  faults.refused_code = ';';
  instrument->Engine().SetFaults(faults);
  RunWindow([&] {
    Activate();
    ShowTab(kRateTab);
    Type(kRateAlarm1Edit, "55");
    std::size_t mark = Mark();
    Click(kRateApplyButton);
    // The refused write itself is counted; '=' and the codes after it are never sent.
    EXPECT_EQ(WrittenCodes(mark), "456:;");
    // An ASSERT, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_NE(responder.messages[0].find(u"alarm 1 level"), std::u16string::npos);
    // The typed 55 is gone: after a refusal the page shows the instrument's level again.
    EXPECT_EQ(Page().Text(kRateAlarm1Edit), "80.0");
    WaitForFrames(kLockQueryFrame, 2);
    window->CloseProgram();
  });
}

// The update-time list's typed text picks the entry it names; any other
// text gives way to the entry chosen, so the page never shows a time the
// instrument does not hold.
TEST_F(RatePageTest, TheUpdateTimeListsTypedTextIsMatchedOrPutBack) {
  PlugInstrument();
  Set('D', "1");
  RunWindow([&] {
    Activate();
    ShowTab(kRateTab);
    Type(kRateUpdateTimeCombo, "3 s");
    EXPECT_EQ(Page().ComboSelection(kRateUpdateTimeCombo), 4);
    EXPECT_EQ(Page().Text(kRateUpdateTimeCombo), "3 s");
    Type(kRateUpdateTimeCombo, "7 s");
    // The text falls back to the entry last chosen on the page, index 4, and not to the stored
    // index 1, which Apply has not yet replaced.
    EXPECT_EQ(Page().ComboSelection(kRateUpdateTimeCombo), 4);
    EXPECT_EQ(Page().Text(kRateUpdateTimeCombo), "3 s");
    std::size_t mark = Mark();
    Click(kRateApplyButton);
    std::vector<std::string> writes = Writes(mark);
    // Code 'D' (44) carries '4' (34), the index of "3 s", so the rejected "7 s" left no trace in
    // what is sent.
    EXPECT_NE(std::find(writes.begin(), writes.end(), "14 44 34 0D"), writes.end());
    window->CloseProgram();
  });
}

}  // namespace

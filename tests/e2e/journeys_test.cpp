// What an operator does with the program, start to end, with the pointer
// and the keyboard on the real window; each journey checks what the
// simulated instrument received and what the window shows.
#include <QDeadlineTimer>
#include <QFile>
#include <cstdint>
#include <span>

#include "resources/dialog_templates.h"
#include "resources/ids/batch_page_ids.h"
#include "resources/ids/connection_page_ids.h"
#include "resources/ids/input_page_ids.h"
#include "resources/ids/main_window_ids.h"
#include "resources/ids/rate_page_ids.h"
#include "resources/ids/run_page_ids.h"
#include "resources/ids/serial_number_ids.h"
#include "resources/ids/wifi_setup_ids.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/operator_steps.h"
#include "tests/support/simulated_relays.h"

namespace {

constexpr int kReadingChangeMs = 20000;  // a batch at 1 Hz moves its count every second
constexpr int kPollsWhileHalted = 4;

// A batch of 100 at one pulse a second runs for minutes: it is still
// running whenever the journey looks.
sim::InstrumentConfig SlowBatch() {
  sim::InstrumentConfig config;
  config.frequency_hz = 1;
  return config;
}

// A parameter code as the frame log writes it ('G' is "47").
std::string FrameByte(char code) {
  std::uint8_t byte = static_cast<std::uint8_t>(code);
  return sim::FrameLog::Hex(std::span(&byte, 1));
}

sim::BatchStatus Status(sim::PtyInstrument& instrument) {
  return instrument.Engine().Readings(sim::Clock::now()).status;
}

class Journey : public E2eTest {
 protected:
  // Starts the program with one instrument, which it connects by itself
  // and polls on the Run page.
  sim::PtyInstrument& StartWithOne(sim::InstrumentConfig config = {}) {
    sim::PtyInstrument& instrument = Plug("10000001", config);
    StartProgram();
    EXPECT_TRUE(Received(instrument, kPoll, 0)) << "the Run page never polled";
    EXPECT_TRUE(WaitForPageText(kRunPage, kRunStatusEdit));
    return instrument;
  }

  bool OpenInstrumentList() { return ::OpenInstrumentList(x, layout, window, program.processId()); }

  // Clicks a batch button and waits for its frame and a poll after it.
  void RunButton(sim::PtyInstrument& instrument, int button, const std::string& frame) {
    std::size_t mark = Mark(instrument);
    ClickOnPage(kRunPage, button);
    ASSERT_TRUE(Received(instrument, "rx " + frame, mark)) << frame;
    ASSERT_TRUE(LetPoll(instrument));
  }

  // Waits, poll by poll, until a Run page field is drawn differently.
  bool FieldChanges(sim::PtyInstrument& instrument, int field) {
    QImage before = PageField(kRunPage, field);
    QDeadlineTimer deadline(kReadingChangeMs);
    while (!deadline.hasExpired()) {
      if (!Received(instrument, kPoll, Mark(instrument))) return false;
      if (PageField(kRunPage, field) != before) return true;
    }
    return false;
  }
};

TEST_F(Journey, PickOneOfTwoWatchItsReadingsRunABatchAndChangeTheTarget) {
  sim::PtyInstrument& first = Plug("10000001", SlowBatch(), 1);
  sim::PtyInstrument& second = Plug("10000002", SlowBatch(), 2);
  StartProgram();

  // Both answer the search: none is connected, the operator chooses. A
  // click on the list's arrow opens it (the page searches again first);
  // the last entry is the second instrument.
  ASSERT_TRUE(Received(first, "rx", 0) && Received(second, "rx", 0)) << "the program never asked the ports";
  ASSERT_TRUE(OpenInstrumentList()) << "the list never opened";
  ASSERT_TRUE(x.Keys({"End", "Return"}));
  ClickOnPage(kConnectionPage, kConnectButton);
  ASSERT_TRUE(Received(second, kPoll, 0)) << "the chosen instrument is not polled";
  std::size_t firstMark = Mark(first);
  ASSERT_TRUE(LetPoll(second));
  EXPECT_TRUE(Frames(first, firstMark, "27 0D").empty()) << "the other instrument is polled too";
  EXPECT_TRUE(PageShowsText(kRunPage, kRunStatusEdit));
  EXPECT_EQ(x.WindowName(window), kMainTitle);

  RunButton(second, kRunStartButton, "2A 0D");
  EXPECT_EQ(Status(second), sim::BatchStatus::kBatch);
  EXPECT_TRUE(FieldChanges(second, kRunBatchCountEdit)) << "the batch count never moved on screen";

  RunButton(second, kRunStopButton, "2B 0D");
  EXPECT_EQ(Status(second), sim::BatchStatus::kStopped);
  QImage halted = PageField(kRunPage, kRunBatchCountEdit);
  for (int i = 0; i < kPollsWhileHalted; ++i) ASSERT_TRUE(Received(second, kPoll, Mark(second)));
  EXPECT_EQ(PageField(kRunPage, kRunBatchCountEdit), halted) << "the count moved after Stop";

  RunButton(second, kRunResetButton, "23 0D");
  EXPECT_EQ(Status(second), sim::BatchStatus::kReset);

  // Unlock opens the target editor with its text selected: typing replaces it.
  QImage oldTarget = PageField(kRunPage, kRunBatchTargetEdit);
  std::size_t mark = Mark(second);
  ClickOnPage(kRunPage, kRunUnlockButton);
  ASSERT_TRUE(Received(second, "rx 22 0D", mark));
  ASSERT_TRUE(x.Type("250"));
  ASSERT_TRUE(x.Keys({"Return"}));
  ASSERT_TRUE(Received(second, "rx 14 4B", mark)) << "no target was written";
  EXPECT_DOUBLE_EQ(second.Settings().Number('K'), 250);
  ASSERT_TRUE(LetPoll(second));
  EXPECT_NE(PageField(kRunPage, kRunBatchTargetEdit), oldTarget);
  EXPECT_TRUE(PageShowsText(kRunPage, kRunBatchTargetEdit));
}

TEST_F(Journey, EscapeClosesTheProgramWithTheClosingFrame) {
  sim::PtyInstrument& instrument = StartWithOne();
  std::size_t mark = Mark(instrument);
  // A click on the tab already shown puts the focus on the tab strip, out
  // of the page (a page keeps Escape to itself).
  ClickTab(Tab::Run);
  ASSERT_TRUE(x.Keys({"Escape"}));
  EXPECT_TRUE(Received(instrument, kClosingFrame, mark));
  ASSERT_TRUE(program.waitForFinished(kExitTimeoutMs)) << "the program did not end";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(x.WaitWindowGone(program.processId(), kMainTitle));
}

TEST_F(Journey, UnplugAndReplugTheInstrument) {
  Plug("10000001");
  StartProgram();
  ASSERT_TRUE(Received(*instruments[0], kPoll, 0));
  ASSERT_TRUE(WaitForPageText(kRunPage, kRunStatusEdit));

  instruments[0]->Stop();
  // The program goes to the Connection page: its list shows no instrument.
  QRect list = layout.OnPage(kConnectionPage, kInstrumentList);
  QRect name = list.adjusted(0, 0, -list.height(), 0);  // without the arrow
  ASSERT_TRUE(x.PollUntil([&] { return !ShowsText(x.Grab(window), name); }, kWindowTimeoutMs))
      << "the instrument is still listed";

  sim::PtyInstrument& again = Plug("10000001");
  EXPECT_TRUE(Received(again, kPoll, 0)) << "the instrument plugged in again is not polled";
  EXPECT_TRUE(WaitForPageText(kRunPage, kRunStatusEdit));
}

TEST_F(Journey, ChangeAFactorOnTheBatchPageAndOnTheRatePage) {
  struct Case {
    Tab tab;
    int page, field, apply;
    const char* typed;
    char code;
    double stored;
  };
  const Case cases[] = {
      {Tab::Batch, kBatchPage, kBatchScaleEdit, kBatchApplyButton, "2.5", 'G', 2.5},
      {Tab::Rate, kRatePage, kRateFactorEdit, kRateApplyButton, "12.5", '4', 12.5},
  };
  sim::PtyInstrument& instrument = StartWithOne();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ClickTab(c.tab);
    ASSERT_TRUE(WaitForPageText(c.page, c.field)) << "the page never showed the factor";
    QImage before = PageField(c.page, c.field);
    std::size_t mark = Mark(instrument);
    TypeOnPage(c.page, c.field, c.typed);
    ClickOnPage(c.page, c.apply);
    ASSERT_TRUE(Received(instrument, std::string("rx 14 ") + FrameByte(c.code), mark)) << "no factor was written";
    EXPECT_DOUBLE_EQ(instrument.Settings().Number(c.code), c.stored);
    EXPECT_NE(PageField(c.page, c.field), before);
  }
}

// An instrument behind a relay unit on the network: chosen in the list, it
// is unlocked on the Batch page like a USB one and takes a new factor. The
// page asks for the lock state right after the settings stream, whose last
// go-on code goes over the network as one byte.
TEST_F(Journey, ChangeAFactorOnAnInstrumentBehindARelayUnit) {
  sim::PtyInstrument& usb = Plug("10000001");
  SimulatedRelays relays;
  relays.Start(folder.path().toStdString(), {"20000002"});
  sim::RelayUnit& relay = relays.Unit(0);
  StartProgram();
  // Both answer the search: none is connected, the operator chooses. The
  // list holds the USB instrument, then the relay instrument.
  ASSERT_TRUE(Received(usb, "rx", 0)) << "the program never asked the port";
  ASSERT_TRUE(relay.Log().WaitFor("rx 24 0D", kFrameTimeout)) << "the program never asked the relay instrument";
  ASSERT_TRUE(OpenInstrumentList()) << "the list never opened";
  ASSERT_TRUE(x.Keys({"End", "Return"}));
  ClickOnPage(kConnectionPage, kConnectButton);
  ASSERT_TRUE(relay.Log().WaitFor(kPoll, kFrameTimeout)) << "the relay instrument is not polled";

  ClickTab(Tab::Batch);
  ASSERT_TRUE(WaitForPageText(kBatchPage, kBatchScaleEdit)) << "the page never showed the factor";
  const std::size_t mark = relay.Log().Count();
  TypeOnPage(kBatchPage, kBatchScaleEdit, "2.5");
  ClickOnPage(kBatchPage, kBatchApplyButton);
  ASSERT_TRUE(relay.Log().WaitFor("rx 14 " + FrameByte('G'), kFrameTimeout, mark)) << "no factor was written";
  EXPECT_DOUBLE_EQ(relay.Engine().Settings().Number('G'), 2.5);
  // Each go-on and stop code reached the instrument as a code of its own,
  // never joined to the lock query that followed it.
  for (const std::string code : {"A6", "AA"})
    for (const std::string& frame : ReceivedFrames(relay.Log(), 0, code)) EXPECT_EQ(frame, code + " 0D");
}

TEST_F(Journey, RenameTheInstrumentInTheSerialNumberDialog) {
  sim::PtyInstrument& instrument = StartWithOne();
  ClickTab(Tab::Connection);
  ASSERT_TRUE(WaitForPageText(kConnectionPage, kInstrumentList));
  // The status line names the instrument; unlike the list it has no caret.
  QRect statusLine = layout.OnMain(kStatusLine);
  QImage oldStatus = Inside(Picture(), statusLine);

  // The serial-number button is invisible, over the page's top left corner.
  ClickOnPage(kConnectionPage, kSerialNumberButton);
  QString dialog = x.WaitForWindow(program.processId(), "Serial Number");
  ASSERT_FALSE(dialog.isEmpty()) << "the serial-number dialog never opened";
  std::size_t mark = Mark(instrument);
  ASSERT_TRUE(x.Click(dialog, layout.InDialog(kSerialNumberDialog, kSerialEdit).center()));
  ASSERT_TRUE(x.Keys({"End", "shift+Home", "Delete"}));
  ASSERT_TRUE(x.Type("20260415"));
  ASSERT_TRUE(x.Keys({"Return"}));
  EXPECT_TRUE(x.WaitWindowGone(program.processId(), "Serial Number"));
  ASSERT_TRUE(Received(instrument, "rx 0C 32 30 32 36 30 34 31 35 0D", mark)) << "the number was not written";
  EXPECT_EQ(instrument.Engine().SerialNumber(), "20260415");
  EXPECT_TRUE(x.PollUntil([&] { return Inside(Picture(), statusLine) != oldStatus; }, kWindowTimeoutMs))
      << "the status line still shows the old name";
}

TEST_F(Journey, AdjustTheSensitivityOnTheInputPage) {
  constexpr char kBottomSensitivity[] = "rx 14 4E 30 0D";  // 'N' '0'
  sim::PtyInstrument& instrument = StartWithOne();
  ClickTab(Tab::Input);
  ASSERT_TRUE(WaitForPageText(kInputPage, kInputSensitivityEdit));
  QImage before = PageField(kInputPage, kInputSensitivityEdit);
  ClickOnPage(kInputPage, kInputUnlockButton);
  // Unlocked, the adjustment's live readings appear beside the trackbar.
  ASSERT_TRUE(WaitForPageText(kInputPage, kInputFrequencyEdit)) << "the page did not unlock";
  std::size_t mark = Mark(instrument);
  // A click on the trackbar takes the focus (and may move it a step); End
  // takes it to the bottom, sensitivity 0.
  ClickOnPage(kInputPage, kInputSensitivityTrack);
  ASSERT_TRUE(x.Keys({"End"}));
  ASSERT_TRUE(Received(instrument, kBottomSensitivity, mark)) << "the sensitivity was not sent";
  EXPECT_EQ(instrument.Settings().Digit('N'), 0);
  EXPECT_TRUE(x.PollUntil([&] { return PageField(kInputPage, kInputSensitivityEdit) != before; }, kWindowTimeoutMs));
}

TEST_F(Journey, OpenTheWifiSetupWithItsKeysAndSave) {
  StartWithOne();
  EXPECT_FALSE(FileExists("WifiSettings.txt"));
  ClickBackground();
  ASSERT_TRUE(x.Keys({"ctrl+shift+w"}));
  QString dialog = x.WaitForWindow(program.processId(), "Wifi Setup");
  ASSERT_FALSE(dialog.isEmpty()) << "the Wi-Fi setup never opened";
  ASSERT_TRUE(x.Click(dialog, layout.InDialog(kWifiSetupDialog, kWifiSaveExitButton).center()));
  EXPECT_TRUE(x.WaitWindowGone(program.processId(), "Wifi Setup"));
  EXPECT_TRUE(FileExists("WifiSettings.txt"));
}

}  // namespace

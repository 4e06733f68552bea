#pragma once
// The real kessor-usb on a real X server, driven only by pointer clicks and
// key presses through the X server, against simulated instruments served
// from this process: what each instrument received is in its frame log,
// and what the window shows is read from the X server (names, pictures).

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/pty_instrument.h"
#include "tests/e2e/layout.h"
#include "tests/e2e/x_display.h"
#include "tests/support/received_frames.h"
#include "tests/support/scratch_folder.h"

inline const QString kMainTitle = "Corvane Electronics - Kessor USB Interface ";
inline constexpr char kPoll[] = "rx 27 0D";          // the Run page's reading request
inline constexpr char kClosingFrame[] = "rx 26 0D";  // sent as the program closes the port
inline constexpr auto kFrameTimeout = std::chrono::seconds(30);
inline constexpr int kExitTimeoutMs = 30000;

class E2eTest : public ::testing::Test {
 protected:
  // A failed journey leaves a picture of the screen, named after it, in
  // the folder that KESSOR_E2E_PICTURES names.
  void TearDown() override {
    QString pictures = qEnvironmentVariable("KESSOR_E2E_PICTURES");
    if (!HasFailure() || pictures.isEmpty()) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QImage screen = x.Grab("root");
    if (!screen.isNull()) screen.save(pictures + "/" + test->name() + ".png");
  }

  ~E2eTest() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(kExitTimeoutMs);
    }
  }

  // Starts a simulated instrument registered where the program looks for
  // ports; `index` orders the registrations (0: the next free one).
  sim::PtyInstrument& Plug(const std::string& serial, sim::InstrumentConfig config = {}, int index = 0) {
    config.serial_number = serial;
    sim::PtyOptions options;
    options.index = index;
    options.ports_dir = std::filesystem::path(folder.path().toStdString()) / "runtime/kessor-usb/ports";
    instruments.push_back(std::make_unique<sim::PtyInstrument>(config, options));
    return *instruments.back();
  }

  // Starts the program in the scratch folder and waits for its window.
  void StartProgram() {
    program.setWorkingDirectory(folder.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(KESSOR_USB_PATH, {});
    ASSERT_TRUE(program.waitForStarted(kExitTimeoutMs));
    window = x.WaitForWindow(program.processId(), kMainTitle);
    ASSERT_FALSE(window.isEmpty()) << "the main window never appeared";
  }

  // Waits for a frame that reached the instrument after log line `from`.
  static bool Received(sim::PtyInstrument& instrument, const std::string& frame, std::size_t from) {
    return instrument.WaitForLog(frame, kFrameTimeout, from);
  }
  static std::size_t Mark(sim::PtyInstrument& instrument) { return instrument.Log().Count(); }
  // Lets the Run page poll twice more: one whole poll has then been shown.
  static bool LetPoll(sim::PtyInstrument& instrument) {
    return Received(instrument, kPoll, Mark(instrument)) && Received(instrument, kPoll, Mark(instrument));
  }
  // The frames received from log line `from` on that start with `starting`.
  static std::vector<std::string> Frames(sim::PtyInstrument& instrument, std::size_t from, const std::string& starting) {
    return ReceivedFrames(instrument.Log(), from, starting);
  }

  // --- what the operator does
  void ClickTab(Tab tab) { ASSERT_TRUE(x.Click(window, layout.TabCentre(tab))); }
  void ClickOnPage(int page, int control) { ASSERT_TRUE(x.Click(window, layout.OnPageCentre(page, control))); }
  // Clicks into a field, replaces what it holds and leaves it with Tab.
  void TypeOnPage(int page, int control, const QString& text) {
    ClickOnPage(page, control);
    ASSERT_TRUE(x.Keys({"End", "shift+Home", "Delete"}));
    ASSERT_TRUE(x.Type(text));
    ASSERT_TRUE(x.Keys({"Tab"}));
  }
  // A click on the window's background, where no control takes it, so that
  // keys reach the window itself.
  void ClickBackground() { ASSERT_TRUE(x.Click(window, QPoint(2, 2))); }

  // --- what the window shows
  QImage Picture() {
    QImage picture = x.Grab(window);
    EXPECT_FALSE(picture.isNull()) << "no picture of the window";
    return picture;
  }
  bool PageShowsText(int page, int control) { return ShowsText(Picture(), layout.OnPage(page, control)); }
  // Waits until a field shows text: the page has read what it shows. The
  // X server says nothing when a window is drawn, so this takes pictures
  // until the deadline.
  bool WaitForPageText(int page, int control) {
    return x.PollUntil([&] { return ShowsText(x.Grab(window), layout.OnPage(page, control)); }, kWindowTimeoutMs);
  }
  QImage PageField(int page, int control) { return Inside(Picture(), layout.OnPage(page, control)); }

  bool FileExists(const QString& name) const { return QFile::exists(folder.path() + "/" + name); }

  ScratchFolder folder;  // first: the folders exist before anything starts
  std::vector<std::unique_ptr<sim::PtyInstrument>> instruments;
  XDisplay x;
  Layout layout;
  QProcess program;
  QString window;
};

#pragma once
// The real main window run modally in a private working folder, with
// simulated instruments registered where the program looks for ports.

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "link/instrument_link.h"
#include "sim/pty_instrument.h"
#include "tests/support/recording_responder.h"
#include "tests/support/scratch_folder.h"

class AppTest : public ::testing::Test {
 protected:
  // Each test is a fresh start of the program, also when several run in
  // one process.
  void SetUp() override {
    DeviceList.clear();
    CurrentNameIndex = -1;
    LinkOpen = false;
  }

  // Runs the main window; `body` runs once it is up and ends it.
  int RunWindow(std::function<void()> body) {
    // Queued twice: the window's own first message (LinkNotify) runs first.
    QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { body(); }); });
    QTimer::singleShot(60000, [&] { window->EndDialog(-7); });
    return window->DoModal();
  }

  // Starts a simulated instrument registered in this test's ports folder.
  sim::PtyInstrument& Plug(const std::string& serial) {
    sim::InstrumentConfig config;
    config.serial_number = serial;
    sim::PtyOptions options;
    options.ports_dir = std::filesystem::path(folder.path().toStdString()) / "runtime/kessor-usb/ports";
    instruments.push_back(std::make_unique<sim::PtyInstrument>(config, options));
    return *instruments.back();
  }
  void Unplug(sim::PtyInstrument& instrument) { instrument.Stop(); }

  // Waits, letting the program's events run, until the condition holds.
  bool WaitFor(std::function<bool()> condition) { return QTest::qWaitFor(condition, 10000); }

  QString Status() { return window->Text(kStatusLine); }
  CConnection& Connection() { return window->tabHost.connectionPage; }
  int Tab() { return window->tabHost.currentTab; }

  ScratchFolder folder;  // first: the folders exist before anything starts
  RecordingResponder responder;
  std::vector<std::unique_ptr<sim::PtyInstrument>> instruments;
  std::unique_ptr<CTavlinkDlg> window = std::make_unique<CTavlinkDlg>();
};

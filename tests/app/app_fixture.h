#pragma once
// The real main window run modally in a private working folder, with
// simulated instruments registered where the program looks for ports.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "link/instrument_link.h"
#include "sim/pty_instrument.h"
#include "tests/support/recording_responder.h"
#include "tests/support/received_frames.h"
#include "tests/support/scratch_folder.h"

class AppTest : public ::testing::Test {
 protected:
  // Runs the main window; `body` runs once it is up and ends it, or the
  // window ends after `limit`.
  int RunWindow(std::function<void()> body, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    // Queued twice: the window's own first message (LinkNotify) runs first.
    QTimer::singleShot(0, &timers_, [&] { QTimer::singleShot(0, &timers_, [&] { WhenIdle(body); }); });
    QTimer::singleShot(limit, &timers_, [&] { window->EndDialog(-7); });
    return window->DoModal();
  }
  // Runs `body` once no operation is in progress: a search for instruments
  // lets messages run while it asks the ports, and what comes after it
  // must see its end.
  void WhenIdle(std::function<void()> body) {
    if (Link().OperationDepth == 0) return body();
    QTimer::singleShot(10, &timers_, [this, body] { WhenIdle(body); });
  }

  // Starts a simulated instrument registered in this test's ports folder.
  // Ports are listed in the order of their registration names; `index`
  // chooses the name (0: the next free one).
  sim::PtyInstrument& Plug(const std::string& serial, int index = 0) {
    sim::InstrumentConfig config;
    config.serial_number = serial;
    return Plug(config, index);
  }
  sim::PtyInstrument& Plug(const sim::InstrumentConfig& config, int index = 0) {
    sim::PtyOptions options;
    options.index = index;
    options.ports_dir = std::filesystem::path(folder.path().toStdString()) / "runtime/kessor-usb/ports";
    instruments.push_back(std::make_unique<sim::PtyInstrument>(config, options));
    return *instruments.back();
  }
  void Unplug(sim::PtyInstrument& instrument) { instrument.Stop(); }

  // Waits, letting the program's events run, until the condition holds.
  bool WaitFor(std::function<bool()> condition) { return QTest::qWaitFor(condition, 10000); }

  // --- what the operator does, through the real widgets
  QComboBox* List() { return static_cast<QComboBox*>(Connection().Control(kInstrumentList)); }
  // The window is active, so clicks and keys move the focus as on screen.
  void Activate() {
    window->Window()->activateWindow();
    QApplication::setActiveWindow(window->Window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->Window()));
  }
  void ClickTab(int index) {
    QTabBar* bar = window->Control(kTabStrip)->findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }
  // Opens the list with a click on its arrow (the page rescans then) and
  // clicks the entry with the given text.
  void PickFromList(const QString& name) {
    QComboBox* list = List();
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(list->width() - 4, list->height() / 2));
    ASSERT_TRUE(WaitFor([&] { return list->view()->isVisible(); }));
    ClickListEntry(name);
  }
  // With several instruments at start the list opens for the operator's
  // choice: the entry with the given text is clicked there.
  void ChooseAtStart(const QString& name) {
    ASSERT_TRUE(WaitFor([&] { return List()->view()->isVisible(); }));
    ClickListEntry(name);
  }
  // Clicks the entry with the given text in the list's open drop-down.
  void ClickListEntry(const QString& name) {
    QComboBox* list = List();
    // A freshly opened list ignores a release as quick as a double click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    int row = list->findText(name, Qt::MatchExactly);
    ASSERT_NE(row, -1) << name.toStdString();
    QAbstractItemView* view = list->view();
    QRect item = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(WaitFor([&] { return !list->view()->isVisible(); }));
  }
  // Clicks into the list's edit field, selects what is there and types.
  void TypeIntoList(const QString& text) {
    QLineEdit* edit = List()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
  }
  // Pastes text into a field, as the operator does with what the keyboard
  // cannot type.
  void Paste(QWidget* field, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  }
  // Runs `act` on the next modal dialog that opens over the main window.
  void WhenModal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(10, &timers_, [this, act] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == window->Window()) return WhenModal(act);
      act(modal);
    });
  }
  // Opens the list as a click on its arrow does, wherever the page is.
  void ShowDropDown() { Connection().ShowDropDown(kInstrumentList, true); }
  void ClickButton(Dialog& page, int id) { QTest::mouseClick(page.Control(id), Qt::LeftButton); }

  QString Status() { return window->Text(kStatusLine); }
  // The friendly names of the saved name table, in record order.
  std::vector<std::u16string> SavedNames() {
    NameTable saved{};
    LoadNameTable(saved);
    std::vector<std::u16string> names;
    for (int i = 0; i < saved.count; ++i) names.emplace_back(FriendlyText(saved.records[i]));
    return names;
  }
  // Runs the program with its one instrument connected; `body` starts once
  // the Run page has shown a poll, in an active window.
  void OnRunPage(std::function<void()> body) {
    RunWindow([&] {
      if (WaitFor([&] { return Tab() == kRunTab && !Run().Text(kRunStatusEdit).isEmpty(); })) {
        Activate();
        body();
      } else {
        ADD_FAILURE() << "the Run page never showed a poll";
      }
      window->CloseProgram();
    });
  }

  CConnection& Connection() { return window->tabHost.connectionPage; }
  RunDialog& Run() { return window->tabHost.runPage; }
  InstrumentLink& Link() { return window->link; }
  int Tab() { return window->tabHost.currentTab; }

  // Owns every timer the fixture starts, so that none outlives its test and
  // fires into the next one.
  QObject timers_;
  ScratchFolder folder;  // first: the folders exist before anything starts
  RecordingResponder responder;
  std::vector<std::unique_ptr<sim::PtyInstrument>> instruments;
  std::unique_ptr<CTavlinkDlg> window = std::make_unique<CTavlinkDlg>();
};

// The main window, its tab host and the About box, as real offscreen windows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <arpa/inet.h>
#include <functional>

#include "app/main_window.h"
#include "kessor_version.h"
#include "link/instrument_link.h"
#include "link/serial_connection.h"
#include "platform/dialog_widgets.h"
#include "platform/port_registry.h"
#include "platform/serial_port.h"
#include "link/worker_reports.h"
#include "sim/net_port.h"
#include "sim/pty_instrument.h"
#include "tests/support/recording_responder.h"
#include "tests/support/scratch_folder.h"

namespace {

// Counts the PollTick messages that reach a window.
class PollTickCounter : public QObject {
 public:
  explicit PollTickCounter(QWidget* window) { window->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == PostedMessage::EventType() && static_cast<PostedMessage*>(event)->message == PollTick) {
      ++count;
    }
    return false;
  }
  int count = 0;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Runs the main window modally; `body` runs once it is up, and must end
  // the run (or the test fails on time).
  int RunWindow(std::function<void()> body) {
    // Queued twice: the window's own first message (LinkNotify) runs first.
    QTimer::singleShot(0, &timers_, [&] { QTimer::singleShot(0, &timers_, [&] { WhenIdle(body); }); });
    QTimer::singleShot(20000, &timers_, [&] { window.EndDialog(-7); });
    return window.DoModal();
  }
  // Runs `body` once no operation is in progress: a search for instruments
  // lets messages run while it asks the ports.
  void WhenIdle(std::function<void()> body) {
    if (window.link.OperationDepth == 0) return body();
    QTimer::singleShot(10, &timers_, [this, body] { WhenIdle(body); });
  }
  void PressKey(QWidget* target, Qt::Key key) { QTest::keyClick(target, key); }
  QTabBar* TabBar() { return window.Control(kTabStrip)->findChild<QTabBar*>(); }
  void ClickTab(int index) {
    QTabBar* bar = TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }

  QObject timers_;  // owns the fixture's timers: none fires into the next test
  ScratchFolder folder;
  RecordingResponder responder;
  CTavlinkDlg window;
};

TEST_F(MainWindowTest, StartsOnTheConnectionPageDisconnected) {
  int result = RunWindow([&] {
    EXPECT_EQ(window.tabHost.currentTab, kConnectionTab);
    EXPECT_EQ(window.TabCurrent(kTabStrip), kConnectionTab);
    EXPECT_EQ(window.TabCount(kTabStrip), kTabCount);
    EXPECT_EQ(TabBar()->tabText(0), "Run");
    for (int n = 0; n < kTabCount; ++n) {
      EXPECT_TRUE(window.tabHost.pages[n]->Exists()) << n;
      EXPECT_EQ(window.tabHost.pages[n]->IsShown(), n == kConnectionTab) << n;
      EXPECT_EQ(window.tabHost.pages[n]->Window()->isVisible(), n == kConnectionTab) << n;
    }
    EXPECT_EQ(window.Text(kStatusLine), "Disconnected");
    EXPECT_EQ(window.Caption(), "Corvane Electronics - Kessor USB Interface ");
    ASSERT_TRUE(window.link.Created);  // the Connection page's first showing set it up
    EXPECT_EQ(window.link.NetPort, 50111);
    EXPECT_FALSE(window.IsControlShown(kCloseButton));
    EXPECT_TRUE(responder.messages.empty());
    window.CloseProgram();
  });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(window.link.Created);  // shut down
}

TEST_F(MainWindowTest, EveryPageLiesOverTheStripAtTheSizeOfTheLargest) {
  RunWindow([&] {
    const CMyTabControl& host = window.tabHost;
    QRect first = host.pages[0]->WindowRect();
    EXPECT_EQ(first.size(), QSize(host.maxPageWidth, host.maxPageHeight));
    for (PollingPage* page : host.pages) EXPECT_EQ(page->WindowRect(), first);
    QRect strip = window.ControlRect(kTabStrip);
    EXPECT_EQ(window.TabDisplayArea(kTabStrip, strip), first);
    EXPECT_TRUE(window.Window()->rect().contains(strip));
    window.CloseProgram();
  });
}

TEST_F(MainWindowTest, EnterIsIgnoredAndEscapeClosesWithTheClosingFrame) {
  sim::PtyOptions options;
  options.register_port = false;
  sim::PtyInstrument instrument({}, options);
  int result = RunWindow([&] {
    // Connect the instrument as the Connection page would.
    window.names.Load();
    ASSERT_EQ(window.names.FindOrAddName(u"10000001", true), 0);
    window.link.DeviceList = {{0, 0, PortNumberFor(instrument.DevicePath())}};
    ASSERT_TRUE(window.ConnectInstrument(0));
    ASSERT_TRUE(window.link.LinkOpen);
    EXPECT_EQ(window.Text(kStatusLine), "Connected to 10000001");

    PressKey(TabBar(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(window.Window()->isVisible());
    EXPECT_TRUE(window.link.Created);
    PressKey(TabBar(), Qt::Key_Escape);
  });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(window.link.Created);
  EXPECT_FALSE(window.link.LinkOpen);
  EXPECT_TRUE(instrument.WaitForLog("rx 26 0D", std::chrono::seconds(1)));
}

TEST_F(MainWindowTest, AnInstrumentWhosePortCannotBeOpenedIsNotConnectedAndTheOperatorIsTold) {
  sim::PtyOptions options;
  options.register_port = false;
  sim::PtyInstrument instrument({}, options);
  SerialPort otherProgram;
  ASSERT_TRUE(otherProgram.Open(QString::fromStdString(instrument.DevicePath())));
  RunWindow([&] {
    window.names.Load();
    ASSERT_EQ(window.names.FindOrAddName(u"10000001", true), 0);
    window.link.DeviceList = {{0, 0, PortNumberFor(instrument.DevicePath())}};
    EXPECT_FALSE(window.ConnectInstrument(0));
    EXPECT_EQ(responder.messages, std::vector<std::u16string>{u"Port no longer available"});
    EXPECT_EQ(window.Text(kStatusLine), "Disconnected");
    EXPECT_EQ(window.link.CurrentNameIndex, -1);
    EXPECT_FALSE(window.link.LinkOpen);
    window.CloseProgram();
  });
}

TEST_F(MainWindowTest, HiddenCloseButtonClosesToo) {
  int result = RunWindow([&] { static_cast<QAbstractButton*>(window.Control(kCloseButton))->click(); });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(window.link.Created);
}

TEST_F(MainWindowTest, SelectingTheCurrentTabHoldsPollingUntilCleared) {
  RunWindow([&] {
    PollingPage& page = *window.tabHost.pages[kConnectionTab];
    PollTickCounter ticks(page.Window());
    EXPECT_EQ(window.tabHost.SelectTab(kConnectionTab), kConnectionTab);
    EXPECT_EQ(window.link.BusyLong, 1);
    SharedPageTimer(window.link, page);
    QApplication::processEvents();
    EXPECT_EQ(ticks.count, 0);
    window.link.BusyLong = 0;
    SharedPageTimer(window.link, page);
    QApplication::processEvents();
    EXPECT_EQ(ticks.count, 1);
    window.CloseProgram();
  });
}

TEST_F(MainWindowTest, TabClickIsRefusedWhileTheRunPageIsMidExchange) {
  RunWindow([&] {
    CMyTabControl& host = window.tabHost;
    ASSERT_EQ(host.SelectTab(kRunTab), kRunTab);
    window.link.BusyPoll = 1;  // a poll exchange is running
    ClickTab(2);
    EXPECT_EQ(host.currentTab, kRunTab);
    EXPECT_EQ(window.TabCurrent(kTabStrip), kRunTab);
    EXPECT_TRUE(host.pages[kRunTab]->IsShown());
    EXPECT_EQ(host.SelectTab(3), kRunTab);

    window.link.BusyPoll = 0;
    ClickTab(2);
    EXPECT_EQ(host.currentTab, 2);
    EXPECT_FALSE(host.pages[kRunTab]->IsShown());
    EXPECT_FALSE(host.pages[kRunTab]->IsEnabled());
    EXPECT_TRUE(host.pages[2]->IsShown());
    window.CloseProgram();
  });
}

// The keys of every tabbed window step through the tabs in order and wrap
// around, refused as a click is while the Run page is mid-exchange.
TEST_F(MainWindowTest, CtrlTabAndCtrlPageKeysStepThroughTheTabsAndWrap) {
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int tab;  // current afterwards
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, back = Qt::ControlModifier | Qt::ShiftModifier;
  const Press presses[] = {
      {Qt::Key_Tab, ctrl, kRunTab},         {Qt::Key_Tab, ctrl, kBatchTab},         {Qt::Key_PageDown, ctrl, kRateTab},
      {Qt::Key_Tab, back, kBatchTab},       {Qt::Key_PageUp, ctrl, kRunTab},        {Qt::Key_PageUp, ctrl, kConnectionTab},
      {Qt::Key_Backtab, back, kInputTab},   {Qt::Key_PageDown, ctrl, kConnectionTab},
  };
  RunWindow([&] {
    QApplication::setActiveWindow(window.Window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.Window()));
    CMyTabControl& host = window.tabHost;
    ASSERT_EQ(host.currentTab, kConnectionTab);
    for (const Press& press : presses) {
      SCOPED_TRACE(testing::Message() << QKeySequence(press.key | press.modifiers).toString().toStdString());
      QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.Window();
      QTest::keyClick(focus, press.key, press.modifiers);
      EXPECT_EQ(host.currentTab, press.tab);
      EXPECT_EQ(window.TabCurrent(kTabStrip), press.tab);
      EXPECT_TRUE(host.pages[press.tab]->IsShown());
    }
    ASSERT_EQ(host.SelectTab(kRunTab), kRunTab);
    window.link.BusyPoll = 1;  // a poll exchange is running
    QTest::keyClick(window.Window(), Qt::Key_Tab, ctrl);
    EXPECT_EQ(host.currentTab, kRunTab);
    EXPECT_EQ(window.TabCurrent(kTabStrip), kRunTab);
    window.link.BusyPoll = 0;
    window.CloseProgram();
  });
}

// The window menu shows the keys of its items.
TEST_F(MainWindowTest, TheWindowMenuShowsTheKeysOfItsItems) {
  QStringList shown;
  std::function<void()> readMenu = [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
      QTimer::singleShot(10, readMenu);
      return;
    }
    for (QAction* item : menu->actions()) {
      if (item->isSeparator()) continue;
      QString keys = item->isShortcutVisibleInContextMenu() ? item->shortcut().toString() : QString();
      shown << item->text() + "\t" + keys;
    }
    menu->close();
  };
  RunWindow([&] {
    QTimer::singleShot(0, readMenu);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), window.Window()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window.Window(), &click);
    window.CloseProgram();
  });
  EXPECT_EQ(shown, QStringList({"&About Kessor USB...\t", "Wi-Fi Setup...\tCtrl+Shift+W", "Trend\tCtrl+T",
                                 "Batch History\tCtrl+H"}));
}

TEST_F(MainWindowTest, AboutBoxOpensForEveryCommandOfItsWindowMenuItem) {
  QStringList seen;
  std::function<void()> readAbout = [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || box == window.Window()) {
      QTimer::singleShot(10, readAbout);
      return;
    }
    seen << box->windowTitle();
    for (QLabel* label : box->findChildren<QLabel*>()) seen << label->text();
    QTest::keyClick(box, Qt::Key_Escape);
  };
  RunWindow([&] {
    QTimer::singleShot(0, readAbout);
    window.WindowMenuCommand(kAboutCommand | 0x7);  // the low four bits do not matter
    window.WindowMenuCommand(0x20);                 // another command opens nothing
    window.CloseProgram();
  });
  EXPECT_TRUE(seen.contains("About Kessor USB Interface"));
  EXPECT_TRUE(seen.contains("Kessor USB Interface"));
  EXPECT_TRUE(seen.contains(QString("Version ") + kProgramVersion)) << seen.join('|').toStdString();
  EXPECT_EQ(seen.count("About Kessor USB Interface"), 1);
}

TEST_F(MainWindowTest, TheWorkersConditionsAreShownOnceAndNotOnceClosingBegan) {
  // Network access on, relay given by a name that cannot resolve (an empty
  // label: refused before any name server is asked, so that nothing leaves
  // the machine); the listener at a free port; greetings leave by loopback
  // only.
  QFile settings("WifiSettings.txt");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(QString("1011\r\nnet\r\n\r\n%1\r\nname..invalid\r\n\r\n\r\n").arg(sim::FreeNetPort()).toLatin1());
  settings.close();
  inet_pton(AF_INET, "127.0.0.1", window.link.MulticastInterface);
  const std::u16string notFound =
      u"The relay unit \"name..invalid\" could not be found; relay units are greeted on the local network instead.";
  RunWindow([&] {
    ASSERT_TRUE(window.link.NetworkThread.joinable());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !responder.messages.empty(); }, 3000));
    QTest::qWait(1300);  // the name is tried again at the next greeting
    EXPECT_EQ(responder.messages, std::vector<std::u16string>{notFound});
    // A condition raised just as the program closes is not shown.
    RaiseWorkerReport(window.link, kExceptionReceived);
    window.CloseProgram();
  });
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(responder.messages, std::vector<std::u16string>{notFound});
  EXPECT_FALSE(window.link.NetworkThread.joinable());
}

}  // namespace

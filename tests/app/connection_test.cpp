// The Connection page and device arrival and removal on the real program,
// with simulated instruments found through the program's own port list.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <chrono>

#include "link/instrument_link.h"
#include "platform/port_registry.h"
#include "platform/serial_port.h"
#include "tests/app/app_fixture.h"
#include "tests/support/received_frames.h"

namespace {

using ConnectionTest = AppTest;

TEST_F(ConnectionTest, StartWithNoInstrumentStaysOnTheConnectionPage) {
  RunWindow([&] {
    EXPECT_EQ(Tab(), kConnectionTab);
    EXPECT_EQ(Connection().ComboCount(kInstrumentList), 0);
    EXPECT_EQ(Status(), "Disconnected");
    EXPECT_EQ(Connection().selectedItem, -1);
    EXPECT_EQ(Link().CurrentNameIndex, -1);
    window->CloseProgram();
  });
  QFile names("DevicesDB.str");
  ASSERT_TRUE(names.open(QIODevice::ReadOnly));
  EXPECT_EQ(names.readAll(), QByteArray(4, '\0'));
}

// The "?" button lies at the page's left edge; with the window in either
// corner of the screen its popup lies whole on the screen and beside the
// button, never over it.
TEST_F(ConnectionTest, TheHelpPopupLiesOnTheScreenBesideItsButton) {
  RunWindow([&] {
    Activate();
    QWidget* main = window->Window();
    const QRect area = main->screen()->availableGeometry();
    const QPoint corners[] = {area.topLeft(), area.bottomRight() - QPoint(main->frameGeometry().width() - 1,
                                                                          main->frameGeometry().height() - 1)};
    for (QPoint corner : corners) {
      SCOPED_TRACE(testing::Message() << corner.x() << "," << corner.y());
      main->move(corner);
      ASSERT_TRUE(WaitFor([&] { return main->frameGeometry().topLeft() == corner; }));
      QWidget* button = Connection().Control(kHelpButton);
      const QRect buttonRect(button->mapToGlobal(QPoint(0, 0)), button->size());
      QRect popup;
      WhenModal([&](QWidget* shown) {
        popup = shown->frameGeometry();
        QTest::mouseClick(shown, Qt::LeftButton);  // a click inside closes it
      });
      QCursor::setPos(buttonRect.center());
      QTest::mouseClick(button, Qt::LeftButton);
      ASSERT_FALSE(popup.isNull());
      EXPECT_TRUE(area.contains(popup)) << popup.x() << "," << popup.y() << " " << popup.width() << "x"
                                        << popup.height();
      EXPECT_FALSE(popup.intersects(buttonRect));
    }
    window->CloseProgram();
  });
}

TEST_F(ConnectionTest, StartWithOneInstrumentConnectsItOnTheRunPage) {
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    EXPECT_EQ(Connection().ComboCount(kInstrumentList), 1);
    EXPECT_EQ(Status(), "Connected to 10000001");
    EXPECT_EQ(Tab(), kRunTab);
    EXPECT_TRUE(Link().LinkOpen);
    window->CloseProgram();
  });
  EXPECT_TRUE(instrument.WaitForLog("rx 26 0D", std::chrono::seconds(1)));  // the closing frame
}

TEST_F(ConnectionTest, StartWithSeveralOpensTheListAndConnectsOnlyTheChosenOne) {
  sim::PtyInstrument& second = Plug("20000002");
  sim::PtyInstrument& first = Plug("10000001");
  RunWindow([&] {
    // The operator chooses on the Connection page, from the open list;
    // meanwhile nothing is connected and no instrument is asked to talk.
    EXPECT_EQ(Tab(), kConnectionTab);
    ASSERT_TRUE(WaitFor([&] { return List()->view()->isVisible(); }));
    EXPECT_EQ(Status(), "Disconnected");
    EXPECT_FALSE(Link().LinkOpen);
    EXPECT_TRUE(ReceivedFrames(first.Log(), 0, "65").empty());
    EXPECT_TRUE(ReceivedFrames(second.Log(), 0, "65").empty());
    ASSERT_EQ(Connection().ComboCount(kInstrumentList), 2);
    EXPECT_EQ(Connection().ComboItemText(kInstrumentList, 0), "10000001");

    ClickListEntry("20000002");
    QTest::mouseClick(Connection().Control(kConnectButton), Qt::LeftButton);
    EXPECT_EQ(Tab(), kRunTab);
    EXPECT_EQ(Status(), "Connected to 20000002");
    EXPECT_TRUE(Link().LinkOpen);
    EXPECT_TRUE(ReceivedFrames(first.Log(), 0, "65").empty());
    window->CloseProgram();
  });
}

TEST_F(ConnectionTest, RenamingKeepsNineteenCharactersAndRefusesAnotherInstrumentsName) {
  Plug("AAA1");
  Plug("BBB2");
  RunWindow([&] {
    window->tabHost.SelectTab(kConnectionTab);
    Connection().selectedItem = 0;  // AAA1
    Connection().SetText(kInstrumentList, "bbb2");  // BBB2's name in other letter case
    window->tabHost.SelectTab(kRunTab);
    EXPECT_EQ(Status(), "Connected to AAA1");  // connected all the same

    window->tabHost.SelectTab(kConnectionTab);
    Connection().selectedItem = 0;
    Connection().SetText(kInstrumentList, "Tank A in hall three, west");  // 26 characters
    window->tabHost.SelectTab(kRunTab);
    EXPECT_EQ(Status(), "Connected to Tank A in hall thre");
    window->CloseProgram();
  });
  NameTable saved{};
  LoadNameTable(saved);
  ASSERT_EQ(saved.count, 2);
  EXPECT_EQ(std::u16string(FriendlyText(saved.records[0])), u"Tank A in hall thre");
  EXPECT_EQ(std::u16string(FriendlyText(saved.records[1])), u"BBB2");
}

// What the operator types into the list is a name for the chosen
// instrument, never a choice of another one, whatever it resembles and
// however the focus leaves the field.
struct Typed {
  const char* name;
  const char* text;
  const char* connected;  // status line afterwards
  const char16_t* firstName;  // A1000001's friendly name afterwards
};

void PrintTo(const Typed& typed, std::ostream* os) { *os << typed.name; }

class TypingInTheList : public AppTest, public ::testing::WithParamInterface<Typed> {};

TEST_P(TypingInTheList, NamesTheChosenInstrumentAndNeverSwitches) {
  Plug("A1000001");
  Plug("B2000002");
  Plug("C3000003");
  RunWindow([&] {
    Activate();
    ClickTab(kConnectionTab);
    PickFromList("A1000001");
    TypeIntoList(GetParam().text);
    QTest::keyClick(List()->lineEdit(), Qt::Key_Tab);  // the focus leaves the field
    QTest::keyClick(List()->lineEdit(), Qt::Key_Return);
    ClickButton(Connection(), kConnectButton);
    EXPECT_EQ(Tab(), kRunTab);
    EXPECT_EQ(Status(), GetParam().connected);
    window->CloseProgram();
  });
  EXPECT_EQ(SavedNames(), (std::vector<std::u16string>{GetParam().firstName, u"B2000002", u"C3000003"}));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypingInTheList,
    ::testing::Values(Typed{"AnotherNameInOtherCase", "c3000003", "Connected to A1000001", u"A1000001"},
                      Typed{"TheStartOfAnotherName", "C3", "Connected to C3", u"C3"},
                      Typed{"ANewName", "Tank 4", "Connected to Tank 4", u"Tank 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// A device event rebuilds the device list; what the operator chose in the
// list must stay that instrument.
TEST_F(ConnectionTest, AnArrivalKeepsTheChosenEntryOnItsInstrument) {
  Plug("B2000002", 90);
  Plug("C3000003", 91);
  RunWindow([&] {
    Activate();
    ClickTab(kConnectionTab);
    PickFromList("C3000003");
    Plug("A1000001", 100);  // its port is listed first
    ASSERT_TRUE(WaitFor([&] { return Link().DeviceList.size() == 3 && List()->count() == 3; }));
    EXPECT_EQ(List()->itemText(Connection().selectedItem), "C3000003");
    TypeIntoList("Tank C");
    ClickButton(Connection(), kConnectButton);
    EXPECT_EQ(Tab(), kRunTab);
    EXPECT_EQ(Status(), "Connected to Tank C");
    window->CloseProgram();
  });
  EXPECT_EQ(SavedNames(), (std::vector<std::u16string>{u"B2000002", u"Tank C", u"A1000001"}));
}

TEST_F(ConnectionTest, AChosenInstrumentThatWentAwayIsNamedAndNothingChanges) {
  Plug("B2000002");
  sim::PtyInstrument& c = Plug("C3000003");
  RunWindow([&] {
    ChooseAtStart("B2000002");
    ClickTab(kRunTab);  // B is connected; the operator comes back for C
    ClickTab(kConnectionTab);
    PickFromList("C3000003");
    TypeIntoList("Tank C");
    Unplug(c);
    ASSERT_TRUE(WaitFor([&] { return Link().DeviceList.size() == 1 && List()->count() == 1; }));
    EXPECT_EQ(List()->itemText(0), "B2000002");
    responder.messages.clear();
    ClickButton(Connection(), kConnectButton);
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_NE(responder.messages[0].find(u"C3000003"), std::u16string::npos);
    EXPECT_EQ(Tab(), kConnectionTab);
    window->CloseProgram();
  });
  EXPECT_EQ(SavedNames(), (std::vector<std::u16string>{u"B2000002", u"C3000003"}));
}

// A port that cannot be opened is named once, with the reason, however
// often the program searches again.
TEST_F(ConnectionTest, APortThatCannotBeOpenedIsReportedOnceWithItsReason) {
  sim::PtyInstrument& held = Plug("A1000001");
  Plug("B2000002");
  SerialPort otherProgram;
  ASSERT_TRUE(otherProgram.Open(QString::fromStdString(held.DevicePath())));
  RunWindow([&] {
    ASSERT_TRUE(WaitFor([&] { return !responder.messages.empty(); }));
    EXPECT_EQ(Status(), "Connected to B2000002");
    ShowDropDown();  // searches again
    Connection().RefreshInstrumentList();
    QTest::qWait(100);
    window->CloseProgram();
  });
  ASSERT_EQ(responder.messages.size(), 1u);
  QString message = QString::fromStdU16String(responder.messages[0]);
  QString port = QString("COM%1 (%2)").arg(PortNumberFor(held.LinkPath().string())).arg(held.LinkPath().c_str());
  EXPECT_TRUE(message.contains(port + ": in use by another program")) << message.toStdString();
}

TEST_F(ConnectionTest, EmptyNameOrNoSelectionConnectsNothing) {
  Plug("AAA1");
  Plug("BBB2");
  RunWindow([&] {
    window->tabHost.SelectTab(kConnectionTab);
    Connection().selectedItem = 0;
    Connection().SetText(kInstrumentList, "");
    window->tabHost.SelectTab(kRunTab);
    EXPECT_FALSE(Link().LinkOpen);
    EXPECT_EQ(Status(), "Disconnected");

    window->tabHost.SelectTab(kConnectionTab);
    Connection().selectedItem = -1;
    static_cast<QAbstractButton*>(Connection().Control(kConnectButton))->click();
    EXPECT_EQ(Tab(), kConnectionTab);
    window->CloseProgram();
  });
}

TEST_F(ConnectionTest, SerialNumberDialogClosedWithEscapeStillSendsThePresetNumber) {
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    window->tabHost.SelectTab(kConnectionTab);
    QTimer::singleShot(50, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    static_cast<QAbstractButton*>(Connection().Control(kSerialNumberButton))->click();
    EXPECT_TRUE(instrument.WaitForLog("rx 0C 31 30 30 30 30 30 30 31 0D", std::chrono::seconds(1)));
    EXPECT_EQ(window->enteredSerial, "10000001");
    EXPECT_EQ(Status(), "Connected to 10000001");
    window->CloseProgram();
  });
}

// The instrument keeps one byte per character and answers with the same
// bytes: a number it cannot keep, or none at all, is refused while the
// dialog stays open, and the number written is the one read back.
TEST_F(ConnectionTest, SerialNumberDialogRefusesWhatTheInstrumentCannotKeep) {
  sim::PtyInstrument& instrument = Plug("10000001");
  std::vector<std::pair<QString, bool>> stillOpen;  // text confirmed, dialog open afterwards
  RunWindow([&] {
    ClickTab(kConnectionTab);
    WhenModal([&](QWidget* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>();
      for (QString text : {QString(), QString("\u03A912"), QString("12\t3"), QString::fromUtf8("\xC3\x84" "12")}) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        Paste(edit, text);
        // The last one confirmed with a click on OK, the others with Enter.
        if (text.size() == 3 && text[0].unicode() == 0xC4) {
          auto* ok = dialog->findChild<QPushButton*>();
          QTest::mouseClick(ok, Qt::LeftButton);
        } else {
          QTest::keyClick(edit, Qt::Key_Return);
        }
        stillOpen.emplace_back(text, QApplication::activeModalWidget() == dialog);
        if (!stillOpen.back().second) break;
      }
    });
    ClickButton(Connection(), kSerialNumberButton);
    ASSERT_EQ(stillOpen.size(), 4u);
    EXPECT_TRUE(stillOpen[0].second) << "empty";
    EXPECT_TRUE(stillOpen[1].second) << "beyond one byte";
    EXPECT_TRUE(stillOpen[2].second) << "a control character";
    EXPECT_FALSE(stillOpen[3].second);
    EXPECT_EQ(responder.messages.size(), 3u);
    EXPECT_TRUE(instrument.WaitForLog("rx 0C C4 31 32 0D", std::chrono::seconds(1)));
    EXPECT_EQ(Status(), QString::fromUtf8("Connected to \xC3\x84" "12"));

    ShowDropDown();  // the instrument is asked again
    ASSERT_EQ(Link().DeviceList.size(), 1u);
    EXPECT_EQ(window->names.SerialNumber(Link().DeviceList[0].NameIndex), u"\u00C412");
    window->CloseProgram();
  });
}

// The number is for the instrument that was connected when the dialog
// opened; if a device event takes it away meanwhile, nothing is written.
TEST_F(ConnectionTest, SerialNumberIsNotWrittenToAnotherInstrumentAfterARemoval) {
  sim::PtyInstrument& first = Plug("10000001");
  sim::PtyInstrument& second = Plug("20000002");
  RunWindow([&] {
    ChooseAtStart("10000001");
    window->tabHost.SelectTab(kRunTab);  // leaving the page connects it
    ClickTab(kConnectionTab);
    WhenModal([&](QWidget* dialog) {
      Unplug(first);
      ASSERT_TRUE(WaitFor([&] { return Status() == "Connected to 20000002"; }));
      auto* edit = dialog->findChild<QLineEdit*>();
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, "55555555");
      QTest::keyClick(edit, Qt::Key_Return);
    });
    ClickButton(Connection(), kSerialNumberButton);
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_NE(responder.messages[0].find(u"10000001"), std::u16string::npos);
    EXPECT_EQ(Status(), "Connected to 20000002");
    window->CloseProgram();
  });
  auto received = second.Log().Lines();
  EXPECT_EQ(std::count_if(received.begin(), received.end(),
                          [](const std::string& line) { return line.find("rx 0C") != std::string::npos; }),
            0);
  EXPECT_EQ(window->names.SerialNumber(0), u"10000001");
  EXPECT_EQ(window->names.SerialNumber(1), u"20000002");
}

// A port without an instrument keeps the search going for seconds: the
// window answers meanwhile, shows that it searches, refuses a second
// search, and closing ends the program at the probes' next time-out.
TEST_F(ConnectionTest, ClosingDuringASearchEndsTheProgramAtOnce) {
  Plug("10000001");
  sim::PtyInstrument& silent = Plug("20000002");
  sim::Faults mute;
  mute.no_reply = true;
  silent.SetFaults(mute);
  using Clock = std::chrono::steady_clock;
  Clock::time_point closed;
  bool searching = false;
  // The start-up search is running when this fires.
  QTimer::singleShot(300, [&] {
    searching = Link().Scanning;
    EXPECT_EQ(Status(), "Searching for instruments...");
    EXPECT_EQ(responder.waitCursorLevel, 1);
    EXPECT_FALSE(window->Control(kTabStrip)->isEnabled());
    EXPECT_EQ(Connection().RefreshInstrumentList(), 0);  // refused, the list left alone
    EXPECT_EQ(Connection().ComboCount(kInstrumentList), 0);
    closed = Clock::now();
    window->CloseProgram();
  });
  QTimer::singleShot(60000, &timers_, [&] { window->EndDialog(-7); });
  EXPECT_EQ(window->DoModal(), kOkResult);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed);
  EXPECT_TRUE(searching);
  // One attempt of a silent port takes up to about 190 ms, then the probe
  // stops; the longest single wait of the program is 500 ms.
  EXPECT_LT(took.count(), 500);
  EXPECT_FALSE(Link().Created);
  EXPECT_FALSE(Link().Scanning);
  EXPECT_EQ(responder.waitCursorLevel, 0);
  // The silent port was asked in its first question only.
  EXPECT_LE(ReceivedFrames(silent.Log(), 0, "24 0D").size(), 10u);
}

TEST_F(ConnectionTest, PluggingInTheOnlyInstrumentConnectsItAndASecondKeepsTheFirst) {
  RunWindow([&] {
    ASSERT_EQ(Tab(), kConnectionTab);
    Plug("10000001");
    ASSERT_TRUE(WaitFor([&] { return Status() == "Connected to 10000001"; }));
    EXPECT_EQ(Tab(), kRunTab);

    Plug("20000002");
    ASSERT_TRUE(WaitFor([&] { return Link().DeviceList.size() == 2; }));
    QTest::qWait(200);
    EXPECT_EQ(Status(), "Connected to 10000001");
    EXPECT_TRUE(Link().LinkOpen);
    window->CloseProgram();
  });
}

struct Removal {
  const char* name;
  int tab;
  bool reconnects;
};

void PrintTo(const Removal& removal, std::ostream* os) { *os << removal.name; }

class CurrentInstrumentPulled : public AppTest, public ::testing::WithParamInterface<Removal> {};

TEST_P(CurrentInstrumentPulled, ReconnectsTheOtherUnlessOnTheInputPage) {
  sim::PtyInstrument& first = Plug("10000001");
  Plug("20000002");
  RunWindow([&] {
    ChooseAtStart("10000001");
    window->tabHost.SelectTab(GetParam().tab);  // leaving the page connects it
    ASSERT_EQ(Status(), "Connected to 10000001");
    Unplug(first);
    ASSERT_TRUE(WaitFor([&] { return Link().DeviceList.size() == 1; }));
    QTest::qWait(200);
    EXPECT_EQ(Status(), GetParam().reconnects ? "Connected to 20000002" : "Disconnected");
    EXPECT_EQ(Link().LinkOpen, GetParam().reconnects);
    EXPECT_EQ(Tab(), GetParam().tab);
    window->CloseProgram();
  });
}

// With two or more left the operator chooses: nothing is connected until
// then, and the Connection page shows what is there.
TEST_F(ConnectionTest, PullingTheCurrentOneWithSeveralLeftLetsTheOperatorChoose) {
  sim::PtyInstrument& first = Plug("10000001");
  Plug("20000002");
  Plug("30000003");
  RunWindow([&] {
    ChooseAtStart("10000001");
    window->tabHost.SelectTab(kRunTab);  // leaving the page connects it
    ASSERT_EQ(Status(), "Connected to 10000001");
    Unplug(first);
    ASSERT_TRUE(WaitFor([&] { return Link().DeviceList.size() == 2 && Tab() == kConnectionTab; }));
    QTest::qWait(200);
    EXPECT_EQ(Tab(), kConnectionTab);
    EXPECT_EQ(Status(), "Disconnected");
    EXPECT_FALSE(Link().LinkOpen);
    EXPECT_EQ(Link().CurrentNameIndex, -1);
    EXPECT_EQ(List()->count(), 2);
    EXPECT_EQ(List()->lineEdit()->text(), "");
    window->CloseProgram();
  });
}

INSTANTIATE_TEST_SUITE_P(Tabs, CurrentInstrumentPulled,
                         ::testing::Values(Removal{"Run", kRunTab, true}, Removal{"Input", kInputTab, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, PullingTheLastInstrumentClearsTheReadingsAndShowsTheConnectionPage) {
  sim::PtyInstrument& only = Plug("10000001");
  RunWindow([&] {
    ASSERT_EQ(Tab(), kRunTab);
    // Readings on show, as a poll leaves them.
    RunDialog& run = window->tabHost.runPage;
    const int readings[] = {1224, 1228, 1223, 1227, 1225};
    for (int id : readings) run.SetText(id, "123");
    Unplug(only);
    ASSERT_TRUE(WaitFor([&] { return Tab() == kConnectionTab; }));
    EXPECT_EQ(Status(), "Disconnected");
    for (int id : readings) EXPECT_EQ(run.Text(id), "") << id;
    EXPECT_FALSE(Link().LinkOpen);
    window->CloseProgram();
  });
}

// The instrument that went away is back: it is connected again, and
// nothing says it is gone.
TEST_F(ConnectionTest, PluggingTheLastInstrumentInAgainConnectsItWithoutAMessage) {
  sim::PtyInstrument& only = Plug("10000001");
  RunWindow([&] {
    ASSERT_EQ(Tab(), kRunTab);
    Unplug(only);
    ASSERT_TRUE(WaitFor([&] { return Tab() == kConnectionTab; }));
    responder.messages.clear();
    Plug("10000001");
    ASSERT_TRUE(WaitFor([&] { return Tab() == kRunTab && Link().LinkOpen; }));
    EXPECT_EQ(Status(), "Connected to 10000001");
    EXPECT_TRUE(responder.messages.empty()) << QString::fromStdU16String(responder.messages[0]).toStdString();
    window->CloseProgram();
  });
}

TEST_F(ConnectionTest, PullingAnotherInstrumentKeepsTheCurrentOneAndTheTab) {
  Plug("10000001");
  sim::PtyInstrument& other = Plug("20000002");
  RunWindow([&] {
    ChooseAtStart("10000001");
    window->tabHost.SelectTab(2);  // Rate; leaving the page connects the one chosen
    ASSERT_EQ(Status(), "Connected to 10000001");
    Unplug(other);
    ASSERT_TRUE(WaitFor([&] { return Link().DeviceList.size() == 1; }));
    QTest::qWait(200);
    EXPECT_EQ(Status(), "Connected to 10000001");
    EXPECT_EQ(Tab(), 2);
    window->CloseProgram();
  });
}

// The operator forgets an instrument's name with the keyboard on the
// Connection page, after a question that names it. The instrument in use
// is disconnected first; one still attached stays listed by serial number.
TEST_F(ConnectionTest, ForgettingAnInstrumentRemovesItsNameRecord) {
  Plug("A1000001");
  Plug("B2000002");
  RunWindow([&] {
    Activate();
    ClickTab(kConnectionTab);
    PickFromList("B2000002");
    TypeIntoList("Tank");
    ClickButton(Connection(), kConnectButton);  // renamed and connected
    ASSERT_EQ(Status(), "Connected to Tank");
    ASSERT_EQ(SavedNames(), (std::vector<std::u16string>{u"A1000001", u"Tank"}));

    ClickTab(kConnectionTab);
    PickFromList("A1000001");
    ClickButton(Connection(), kForgetButton);  // answered No
    ASSERT_EQ(responder.questions.size(), 1u);
    EXPECT_EQ(responder.questions[0].text, u"Forget the instrument A1000001? Its name is removed from DevicesDB.str.");
    EXPECT_EQ(SavedNames(), (std::vector<std::u16string>{u"A1000001", u"Tank"}));

    responder.answerYes = true;
    PickFromList("Tank");
    ClickButton(Connection(), kForgetButton);
    ASSERT_EQ(responder.questions.size(), 2u);
    EXPECT_EQ(responder.questions[1].text,
              u"Forget the instrument Tank (serial number B2000002)? Its name is removed from DevicesDB.str. It is "
              u"disconnected first.");
    EXPECT_EQ(SavedNames(), std::vector<std::u16string>{u"A1000001"});
    EXPECT_EQ(Status(), "Disconnected");
    EXPECT_EQ(Link().CurrentNameIndex, -1);
    EXPECT_FALSE(Link().LinkOpen);
    EXPECT_NE(List()->findText("B2000002"), -1);
    EXPECT_EQ(List()->findText("Tank"), -1);

    // The button is reached with the keyboard: Tab from the list, then Space.
    PickFromList("A1000001");
    QWidget* forget = Connection().Control(kForgetButton);
    QTest::mouseClick(List()->lineEdit(), Qt::LeftButton);
    for (int i = 0; i < 20 && QApplication::focusWidget() != forget; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), forget);
    QTest::keyClick(forget, Qt::Key_Space);
    ASSERT_EQ(responder.questions.size(), 3u);
    // B2000002 is attached over USB: the search that opened the list put it
    // back under its serial number.
    EXPECT_EQ(SavedNames(), std::vector<std::u16string>{u"B2000002"});
    EXPECT_TRUE(responder.messages.empty());
    window->CloseProgram();
  });
}

}  // namespace

// The Wi-Fi setup dialog over the real main window: clicks and keys on its
// widgets, the commands a simulated instrument received, the settings file.
#include <QAbstractButton>
#include <algorithm>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <filesystem>

#include "platform/protection.h"

#include "link/serial_connection.h"
#include "resources/dialog_templates.h"
#include "sim/frame_log.h"
#include "store/wifi_settings.h"
#include "tests/app/app_fixture.h"
#include "wifi/wifi_setup.h"

namespace {

constexpr char kConnected[] = "Connected to 10000001";
const char16_t kNotAccepted[] = u"Wifi settings have not been accepted";

// A frame as the instrument's log shows it: lead byte, text, CR.
std::string Frame(uint8_t lead, const std::string& text) {
  std::vector<uint8_t> bytes{lead};
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0x0D);
  return sim::FrameLog::Hex(bytes);
}

std::string FileBytes() {
  QFile file(kWifiFile);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

void WriteFile(const std::string& bytes) {
  QFile file(kWifiFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string FirstLine() { return FileBytes().substr(0, FileBytes().find('\r')); }

// Line `index` (from 0) of the settings file.
std::string FileLine(int index) {
  const std::string bytes = FileBytes();
  std::size_t start = 0;
  for (int i = 0; i < index && start != std::string::npos; ++i) {
    start = bytes.find("\r\n", start);
    if (start != std::string::npos) start += 2;
  }
  if (start == std::string::npos) return "(none)";
  return bytes.substr(start, bytes.find("\r\n", start) - start);
}

class WifiSetupTest : public AppTest {
 protected:
  // Opens the dialog over the main window, runs `script` once it is up (the
  // script ends it), and returns the dialog's result.
  int RunSetup(std::function<void(CWifiSetup&)> script) {
    CWifiSetup setup(Link());
    WhenModal([&](QWidget*) { script(setup); });
    return setup.DoModal(window->Window());
  }
  // The Wi-Fi frames an instrument received from log line `from` on.
  std::vector<std::string> WifiFrames(sim::PtyInstrument& instrument, std::size_t from) {
    return ReceivedFrames(instrument.Log(), from, "C");
  }

  // --- the operator's hands
  void Type(Dialog& dialog, int id, const QString& text) {
    QWidget* field = dialog.Control(id);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
  }
  // Leaves a field with Tab, as the operator moves on.
  void TabAway(Dialog& dialog, int id) { QTest::keyClick(dialog.Control(id), Qt::Key_Tab); }
  // Opens a list with a click and clicks the entry.
  void Choose(Dialog& dialog, int id, const QString& entry) {
    auto* list = static_cast<QComboBox*>(dialog.Control(id));
    QTest::mouseClick(list, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return list->view()->isVisible(); }));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    int row = list->findText(entry, Qt::MatchExactly);
    ASSERT_NE(row, -1) << entry.toStdString();
    QAbstractItemView* view = list->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    ASSERT_TRUE(WaitFor([&] { return !list->view()->isVisible(); }));
  }
  QString Chosen(Dialog& dialog, int id) { return static_cast<QComboBox*>(dialog.Control(id))->currentText(); }
  void ClickCheck(Dialog& dialog, int id) { QTest::mouseClick(dialog.Control(id), Qt::LeftButton); }
  bool Enabled(Dialog& dialog, int id) { return dialog.Control(id)->isEnabled(); }

  // Connects the plugged instrument at start and waits for it.
  void AwaitConnection() { ASSERT_TRUE(WaitFor([&] { return Status() == kConnected; })); }
};

// What the operator fills in, and the commands the instrument must get.
struct SequenceCase {
  const char* name;
  QString ssid;
  QString network;
  QString address;
  bool typeDns;  // the DNS fields are open only for a name
  std::vector<std::string> expected;
};

TEST_F(WifiSetupTest, SaveAndApplySendsTheCommandsOfTheChosenNetwork) {
  const std::string lan = Frame(0xC6, "1100");
  const std::string head[] = {Frame(0xC0, "Plant"), Frame(0xC1, "secret12"), Frame(0xC2, "50111")};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> frames(std::begin(head), std::end(head));
    frames.insert(frames.end(), tail.begin(), tail.end());
    return frames;
  };
  const std::string dns[] = {Frame(0xC4, "dns.example"), Frame(0xC5, "dnspass")};
  const SequenceCase cases[] = {
      {"LAN, empty SSID", "", "LAN", "", false,
       {"C0 0D", Frame(0xC1, "secret12"), Frame(0xC2, "50111"), lan}},
      {"Internet, dotted address: four raw bytes, no DNS", "Plant", "Internet", "192.168.1.20", false,
       with({"C3 C0 A8 01 14 0D", Frame(0xC6, "1110")})},
      {"Internet, domain name: the name, then the DNS details", "Plant", "Internet", "relay.example", true,
       with({Frame(0xC3, "relay.example"), dns[0], dns[1], Frame(0xC6, "1111")})},
      // An address with a 0 or 13 cannot go raw: it goes as a name does,
      // with the (closed, empty) DNS fields after it.
      {"an octet of 13 goes as text", "Plant", "Internet", "10.0.13.5", false,
       with({Frame(0xC3, "10.0.13.5"), "C4 0D", "C5 0D", Frame(0xC6, "1111")})},
      {"an octet of 0 goes as text", "Plant", "Internet", "192.168.0.1", false,
       with({Frame(0xC3, "192.168.0.1"), "C4 0D", "C5 0D", Frame(0xC6, "1111")})},
  };
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    for (const SequenceCase& c : cases) {
      SCOPED_TRACE(c.name);
      QFile::remove(kWifiFile);  // every case from the defaults: enabled, WPA, LAN
      const std::size_t from = instrument.Log().Count();
      int result = RunSetup([&](CWifiSetup& setup) {
        Type(setup, kWifiSsidEdit, c.ssid);
        Type(setup, kWifiPasswordEdit, "secret12");
        Type(setup, kWifiPortEdit, "50111");
        Choose(setup, kWifiNetworkCombo, c.network);
        if (c.network != "LAN") {
          Type(setup, kWifiAddressEdit, c.address);
          TabAway(setup, kWifiAddressEdit);
        }
        if (c.typeDns) {
          Type(setup, kWifiDnsAddressEdit, "dns.example");
          Type(setup, kWifiDnsPasswordEdit, "dnspass");
        }
        QTest::mouseClick(setup.Control(kWifiSaveApplyButton), Qt::LeftButton);
      });
      EXPECT_EQ(result, kOkResult);
      EXPECT_EQ(WifiFrames(instrument, from), c.expected);
      EXPECT_TRUE(responder.messages.empty());
    }
    window->CloseProgram();
  });
}

struct BudgetCase {
  uint8_t silentCommand;
  int unanswered;
  bool refused;
};

// Five resends come from one budget for the whole sequence; the sixth
// failure means the settings were not accepted, yet the rest is still sent.
TEST_F(WifiSetupTest, UnacknowledgedCommandsAreResentFromOneBudgetOfFive) {
  const BudgetCase cases[] = {{0xC0, 5, false}, {0xC0, 6, true}, {0xC6, 6, true}};
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    for (const BudgetCase& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << int(c.silentCommand) << std::dec << " x" << c.unanswered);
      responder.messages.clear();
      responder.icons.clear();
      sim::Faults faults;
      faults.no_reply = true;
      faults.no_reply_command = c.silentCommand;
      faults.no_reply_frames = c.unanswered;
      instrument.SetFaults(faults);
      const std::size_t from = instrument.Log().Count();
      int result = RunSetup([&](CWifiSetup& setup) {
        Type(setup, kWifiSsidEdit, "Plant");
        QTest::keyClick(setup.Control(kWifiSsidEdit), Qt::Key_Return);  // Enter is "Save && Apply"
      });
      std::vector<std::string> frames = WifiFrames(instrument, from);
      const std::string silent = sim::FrameLog::Hex(std::vector<uint8_t>{c.silentCommand});
      EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [&](const std::string& f) { return f.rfind(silent, 0) == 0; }),
                6);
      // Every command went out, in order, the unanswered one repeated.
      frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
      EXPECT_EQ(frames, (std::vector<std::string>{Frame(0xC0, "Plant"), "C1 0D", Frame(0xC2, "50111"), Frame(0xC6, "1100")}));
      EXPECT_EQ(result, kOkResult);  // the dialog closes either way
      if (c.refused) {
        ASSERT_EQ(responder.messages, std::vector<std::u16string>{kNotAccepted});
        EXPECT_EQ(responder.icons[0], MessageIcon::Error);
      } else {
        EXPECT_TRUE(responder.messages.empty());
      }
    }
    window->CloseProgram();
  });
}

TEST_F(WifiSetupTest, NetworkAccessWithoutASerialPortWarnsAndSendsNothingButSaves) {
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    ClosePort(Link());  // as when only an instrument behind a relay unit is connected
    const std::size_t from = instrument.Log().Count();
    bool openAfterWarning = false;
    int result = RunSetup([&](CWifiSetup& setup) {
      Type(setup, kWifiSsidEdit, "Plant");
      QTest::mouseClick(setup.Control(kWifiSaveApplyButton), Qt::LeftButton);
      openAfterWarning = QApplication::activeModalWidget() == setup.Window();
      QTest::keyClick(setup.Window(), Qt::Key_Escape);
    });
    EXPECT_TRUE(openAfterWarning);
    EXPECT_EQ(result, kCancelResult);
    ASSERT_EQ(responder.messages, std::vector<std::u16string>{u"You must have a USB connection\nto change Wifi settings."});
    EXPECT_EQ(responder.icons[0], MessageIcon::Warning);
    EXPECT_TRUE(WifiFrames(instrument, from).empty());
    EXPECT_EQ(FileBytes().substr(0, 13), "1100\r\nPlant\r\n");
    EXPECT_EQ(Link().NetworkEnabled, 1);
    window->CloseProgram();
  });
}

TEST_F(WifiSetupTest, SaveAndExitWritesTheFileAndSendsNothing) {
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    const std::size_t from = instrument.Log().Count();
    int result = RunSetup([&](CWifiSetup& setup) {
      Choose(setup, kWifiSecurityCombo, "WEP");
      Type(setup, kWifiSsidEdit, "Plant");
      ClickCheck(setup, kWifiEnableCheck);  // network access off
      QTest::mouseClick(setup.Control(kWifiSaveExitButton), Qt::LeftButton);
    });
    EXPECT_EQ(result, kCancelResult);
    EXPECT_TRUE(WifiFrames(instrument, from).empty());
    EXPECT_EQ(FileBytes().substr(0, 13), "0200\r\nPlant\r\n");
    EXPECT_EQ(Link().NetworkEnabled, 0);
    EXPECT_TRUE(responder.messages.empty());
    window->CloseProgram();
  });
}

TEST_F(WifiSetupTest, EscapeAndTheCloseBoxSaveNothing) {
  const std::string saved = "0201\r\nOld\r\n\r\n50111\r\nrelay.example\r\n\r\n\r\n";
  WriteFile(saved);
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    const int networkBefore = Link().NetworkEnabled;
    const std::size_t from = instrument.Log().Count();
    for (bool closeBox : {false, true}) {
      int result = RunSetup([&](CWifiSetup& setup) {
        EXPECT_EQ(setup.Text(kWifiSsidEdit), "Old");
        ClickCheck(setup, kWifiEnableCheck);
        Type(setup, kWifiSsidEdit, "New");
        if (closeBox) {
          setup.Window()->close();
        } else {
          QTest::keyClick(setup.Control(kWifiSsidEdit), Qt::Key_Escape);
        }
      });
      EXPECT_EQ(result, kCancelResult);
    }
    EXPECT_EQ(FileBytes(), saved);
    EXPECT_EQ(Link().NetworkEnabled, networkBefore);
    EXPECT_TRUE(WifiFrames(instrument, from).empty());
    window->CloseProgram();
  });
}

TEST_F(WifiSetupTest, FieldsFollowEnableWifiAndTheTwoLists) {
  RunWindow([&] {
    RunSetup([&](CWifiSetup& setup) {
      // No file: enabled, WPA, LAN.
      EXPECT_TRUE(static_cast<QCheckBox*>(setup.Control(kWifiEnableCheck))->isChecked());
      EXPECT_EQ(Chosen(setup, kWifiSecurityCombo), "WPA");
      EXPECT_EQ(Chosen(setup, kWifiNetworkCombo), "LAN");
      EXPECT_TRUE(Enabled(setup, kWifiPasswordEdit));
      for (int id : {kWifiAddressEdit, kWifiAddressLabel, kWifiRemoteAccessFrame, kWifiRemoteAccessHelpButton,
                     kWifiDnsAddressEdit, kWifiDnsPasswordEdit}) {
        EXPECT_FALSE(Enabled(setup, id)) << id;
      }

      Choose(setup, kWifiSecurityCombo, "No security");
      EXPECT_FALSE(Enabled(setup, kWifiPasswordEdit));
      Choose(setup, kWifiSecurityCombo, "WEP");
      EXPECT_TRUE(Enabled(setup, kWifiPasswordEdit));
      Choose(setup, kWifiNetworkCombo, "Internet");
      for (int id : {kWifiAddressEdit, kWifiAddressLabel, kWifiRemoteAccessFrame, kWifiRemoteAccessHelpButton}) {
        EXPECT_TRUE(Enabled(setup, id)) << id;
      }

      ClickCheck(setup, kWifiEnableCheck);  // off
      for (int id : {kWifiSsidEdit, kWifiPortEdit, kWifiSecurityCombo, kWifiNetworkCombo, kWifiPasswordEdit,
                     kWifiAddressEdit}) {
        EXPECT_FALSE(Enabled(setup, id)) << id;
      }
      ClickCheck(setup, kWifiEnableCheck);  // on
      for (int id : {kWifiSsidEdit, kWifiPortEdit, kWifiSecurityCombo, kWifiNetworkCombo, kWifiPasswordEdit,
                     kWifiAddressEdit}) {
        EXPECT_TRUE(Enabled(setup, id)) << id;
      }
      // Network access is still off in the session: leaving the address
      // with a name changes nothing yet.
      Type(setup, kWifiAddressEdit, "relay.example");
      TabAway(setup, kWifiAddressEdit);
      EXPECT_FALSE(Enabled(setup, kWifiDnsAddressEdit));
      QTest::mouseClick(setup.Control(kWifiSaveExitButton), Qt::LeftButton);  // switches it on
    });
    ASSERT_EQ(Link().NetworkEnabled, 1);

    RunSetup([&](CWifiSetup& setup) {
      EXPECT_EQ(Chosen(setup, kWifiSecurityCombo), "WEP");
      EXPECT_EQ(Chosen(setup, kWifiNetworkCombo), "Internet");
      // A name saved in the file: the DNS details are asked for at once.
      const int dns[] = {kWifiDnsAddressLabel, kWifiDnsAddressEdit, kWifiDnsPasswordLabel, kWifiDnsPasswordEdit};
      for (int id : dns) EXPECT_TRUE(Enabled(setup, id)) << id;
      Type(setup, kWifiAddressEdit, "192.168.1.20");
      TabAway(setup, kWifiAddressEdit);
      for (int id : dns) EXPECT_FALSE(Enabled(setup, id)) << id;
      Type(setup, kWifiAddressEdit, "relay.example");
      TabAway(setup, kWifiAddressEdit);
      for (int id : dns) EXPECT_TRUE(Enabled(setup, id)) << id;
      // With the LAN the address is not looked at.
      Choose(setup, kWifiNetworkCombo, "LAN");
      Type(setup, kWifiAddressEdit, "192.168.1.20");
      TabAway(setup, kWifiAddressEdit);
      for (int id : dns) EXPECT_TRUE(Enabled(setup, id)) << id;
      // Ended while the address field has the focus: it is left once more.
      QTest::mouseClick(setup.Control(kWifiAddressEdit), Qt::LeftButton);
      QTest::keyClick(setup.Control(kWifiAddressEdit), Qt::Key_Escape);
    });
    window->CloseProgram();
  });
}

TEST_F(WifiSetupTest, EditsStopAtTheirLimitsAndPasswordsAreMasked) {
  struct Field {
    int id;
    int limit;
    bool masked;
  };
  const Field fields[] = {{kWifiSsidEdit, 32, false},     {kWifiPasswordEdit, 63, true},
                          {kWifiPortEdit, 5, false},      {kWifiAddressEdit, 64, false},
                          {kWifiDnsAddressEdit, 64, false}, {kWifiDnsPasswordEdit, 32, true}};
  RunWindow([&] {
    RunSetup([&](CWifiSetup& setup) {
      Choose(setup, kWifiNetworkCombo, "Internet");
      for (int id : {kWifiDnsAddressLabel, kWifiDnsAddressEdit, kWifiDnsPasswordLabel, kWifiDnsPasswordEdit}) {
        setup.EnableControl(id, true);  // so that they can be typed into
      }
      for (const Field& f : fields) {
        Type(setup, f.id, QString(70, 'x'));
        EXPECT_EQ(setup.Text(f.id).size(), f.limit) << f.id;
        auto* edit = static_cast<QLineEdit*>(setup.Control(f.id));
        EXPECT_EQ(edit->echoMode() == QLineEdit::Password, f.masked) << f.id;
      }
      QTest::keyClick(setup.Window(), Qt::Key_Escape);
    });
    window->CloseProgram();
  });
}

// The file and the instrument hold one byte per character.
TEST_F(WifiSetupTest, ACharacterBeyondOneByteIsRefusedNamingItsField) {
  struct Case {
    int field;
    QString text;
    int button;
    std::u16string label;
  };
  const Case cases[] = {
      {kWifiSsidEdit, QString::fromUtf8("Caf\xC3\xA9 \xCE\xA9"), kWifiSaveApplyButton, u"Wifi SSID"},
      {kWifiPasswordEdit, QString::fromUtf8("pass\xF0\x9F\x98\x80"), kWifiSaveExitButton, u"Wifi Password"},
  };
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    const std::size_t from = instrument.Log().Count();
    for (const Case& c : cases) {
      responder.messages.clear();
      int result = RunSetup([&](CWifiSetup& setup) {
        QWidget* field = setup.Control(c.field);
        QTest::mouseClick(field, Qt::LeftButton);
        Paste(field, c.text);
        QTest::mouseClick(setup.Control(c.button), Qt::LeftButton);
        EXPECT_EQ(QApplication::activeModalWidget(), setup.Window());  // still open
        QTest::keyClick(setup.Window(), Qt::Key_Escape);
      });
      EXPECT_EQ(result, kCancelResult);
      ASSERT_EQ(responder.messages.size(), 1u);
      EXPECT_NE(responder.messages[0].find(c.label), std::u16string::npos);
      EXPECT_EQ(responder.icons.back(), MessageIcon::Warning);
    }
    EXPECT_FALSE(QFile::exists(kWifiFile));
    EXPECT_TRUE(WifiFrames(instrument, from).empty());
    window->CloseProgram();
  });
}

// Latin-1 letters beyond ASCII are one byte each and go through.
TEST_F(WifiSetupTest, LatinOneTextIsSentAndSavedAsOneByteEach) {
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    const std::size_t from = instrument.Log().Count();
    RunSetup([&](CWifiSetup& setup) {
      QWidget* field = setup.Control(kWifiSsidEdit);
      QTest::mouseClick(field, Qt::LeftButton);
      Paste(field, QString::fromUtf8("Caf\xC3\xA9"));
      QTest::mouseClick(setup.Control(kWifiSaveApplyButton), Qt::LeftButton);
    });
    ASSERT_FALSE(WifiFrames(instrument, from).empty());
    EXPECT_EQ(WifiFrames(instrument, from)[0], "C0 43 61 66 E9 0D");
    EXPECT_EQ(FileBytes().substr(0, 11), "1100\r\nCaf\xE9\r");
    window->CloseProgram();
  });
}

// A settings file holding a digit beyond a list: the list shows no choice,
// and its default is what is saved and sent.
TEST_F(WifiSetupTest, ADigitBeyondAListShowsNoChoiceAndSavesAndSendsTheDefault) {
  WriteFile("0990\r\nPlant\r\n\r\n50111\r\n\r\n\r\n\r\n");
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    const std::size_t from = instrument.Log().Count();
    RunSetup([&](CWifiSetup& setup) {
      EXPECT_EQ(static_cast<QComboBox*>(setup.Control(kWifiSecurityCombo))->currentIndex(), -1);
      EXPECT_EQ(static_cast<QComboBox*>(setup.Control(kWifiNetworkCombo))->currentIndex(), -1);
      QTest::mouseClick(setup.Control(kWifiSaveApplyButton), Qt::LeftButton);
    });
    std::vector<std::string> frames = WifiFrames(instrument, from);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), Frame(0xC6, "0100"));
    EXPECT_EQ(FirstLine(), "0100");
    window->CloseProgram();
  });
}

// A stored password that cannot be opened here (the key file spoilt, moved
// or another user's) is kept as it is unless the operator types a new one;
// a password nobody touched is written back as stored even when it opened.
TEST_F(WifiSetupTest, StoredPasswordsTheOperatorDidNotChangeAreSavedBackAsStored) {
  WifiSettings stored;
  stored.ssid = "Plant";
  stored.port = "50111";
  stored.wifiPassword = "router secret";
  stored.dnsPassword = "dns secret";
  stored.enabled = 0;
  ASSERT_TRUE(SaveWifiSettings(stored));
  const std::string wifiLine = FileLine(2);
  const std::string dnsLine = FileLine(6);
  const std::filesystem::path key = ProtectionKeyPath();
  std::string keyBytes;
  {
    QFile file(QString::fromStdString(key.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    keyBytes = file.readAll().toStdString();
  }
  std::filesystem::resize_file(key, 31);  // a key file that may not be used

  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    const std::size_t from = instrument.Log().Count();
    int result = RunSetup([&](CWifiSetup& setup) {
      EXPECT_EQ(setup.Text(kWifiPasswordEdit), "");
      EXPECT_EQ(static_cast<QLineEdit*>(setup.Control(kWifiPasswordEdit))->placeholderText(), "(stored password kept)");
      ClickCheck(setup, kWifiEnableCheck);  // on: the password would be sent
      Type(setup, kWifiSsidEdit, "Plant 2");
      // Sending an empty password in its place would cut the relay unit off.
      QTest::mouseClick(setup.Control(kWifiSaveApplyButton), Qt::LeftButton);
      EXPECT_EQ(QApplication::activeModalWidget(), setup.Window());
      QTest::mouseClick(setup.Control(kWifiSaveExitButton), Qt::LeftButton);
    });
    EXPECT_EQ(result, kCancelResult);
    EXPECT_TRUE(WifiFrames(instrument, from).empty());
    EXPECT_EQ(responder.messages.size(), 2u);
    responder.messages.resize(2);
    const std::u16string why = u"the key file " + key.u16string() + u" does not hold a key of 32 bytes";
    EXPECT_EQ(responder.messages[0], u"The stored Wifi Password cannot be opened: " + why +
                                         u". It is kept as stored unless you type a new one.\n\n"
                                         u"The stored DNS Password cannot be opened: " + why +
                                         u". It is kept as stored unless you type a new one.");
    EXPECT_NE(responder.messages[1].find(u"Wifi Password could not be opened, so nothing was sent"),
              std::u16string::npos);
    EXPECT_EQ(FileLine(1), "Plant 2");
    EXPECT_EQ(FileLine(2), wifiLine);
    EXPECT_EQ(FileLine(6), dnsLine);
    EXPECT_EQ(std::filesystem::file_size(key), 31u) << "a refused key is never replaced";

    // The key back: a new Wi-Fi password replaces its line; the DNS
    // password, opened but left alone, keeps its line.
    {
      QFile file(QString::fromStdString(key.string()));
      EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(keyBytes.data(), static_cast<qint64>(keyBytes.size()));
    }
    responder.messages.clear();
    RunSetup([&](CWifiSetup& setup) {
      EXPECT_EQ(setup.Text(kWifiPasswordEdit), "router secret");
      Type(setup, kWifiPasswordEdit, "new secret");
      QTest::mouseClick(setup.Control(kWifiSaveExitButton), Qt::LeftButton);
    });
    EXPECT_TRUE(responder.messages.empty());
    EXPECT_NE(FileLine(2), wifiLine);
    EXPECT_EQ(UnprotectText(FileLine(2)).text, "new secret");
    EXPECT_EQ(FileLine(6), dnsLine);
    window->CloseProgram();
  });
}

// A domain name as the remote address reaches the file and the instrument
// whole, up to the 64 characters a Wi-Fi command carries.
TEST_F(WifiSetupTest, AHostNameOf64CharactersIsKeptWhole) {
  const std::string name = "relay-" + std::string(46, 'a') + ".example.com";
  ASSERT_EQ(name.size(), 64u);
  WriteFile("0111\r\nPlant\r\n\r\n50111\r\n" + name + "\r\ndns.example\r\n\r\n");
  sim::PtyInstrument& instrument = Plug("10000001");
  RunWindow([&] {
    AwaitConnection();
    const std::size_t from = instrument.Log().Count();
    RunSetup([&](CWifiSetup& setup) {
      EXPECT_EQ(setup.Text(kWifiAddressEdit).toStdString(), name);
      ClickCheck(setup, kWifiEnableCheck);  // on, so that the address is prepared
      QTest::mouseClick(setup.Control(kWifiSaveApplyButton), Qt::LeftButton);
    });
    const std::vector<std::string> frames = WifiFrames(instrument, from);
    EXPECT_NE(std::find(frames.begin(), frames.end(), Frame(0xC3, name)), frames.end());
    EXPECT_EQ(FileLine(4), name);
    EXPECT_TRUE(responder.messages.empty());
    window->CloseProgram();
  });
}

// The link greets at the port and listens at the next one.
TEST_F(WifiSetupTest, APortOutside1To65534IsRefusedNamingItsField) {
  RunWindow([&] {
    RunSetup([&](CWifiSetup& setup) {
      for (const char* port : {"", "0", "65535", "99999", "8o8o"}) {
        responder.messages.clear();
        Type(setup, kWifiPortEdit, port);
        QTest::mouseClick(setup.Control(kWifiSaveExitButton), Qt::LeftButton);
        EXPECT_EQ(QApplication::activeModalWidget(), setup.Window()) << port;
        EXPECT_EQ(responder.messages, std::vector<std::u16string>{
                                          u"The Port Number must be a number from 1 to 65534. Nothing was saved or sent."})
            << port;
        EXPECT_FALSE(QFile::exists(kWifiFile)) << port;
      }
      responder.messages.clear();
      Type(setup, kWifiPortEdit, "65534");
      QTest::mouseClick(setup.Control(kWifiSaveExitButton), Qt::LeftButton);
    });
    EXPECT_TRUE(responder.messages.empty());
    EXPECT_EQ(FileLine(3), "65534");
    window->CloseProgram();
  });
}

// The window tells the operator once, at the Connection page's first
// showing, that the file's port is replaced by 50111.
TEST_F(WifiSetupTest, AnUnusablePortInTheFileIsToldOnceAndTheDefaultServes) {
  WriteFile("1110\r\nPlant\r\n\r\nabc\r\n127.0.0.1\r\n\r\n\r\n");  // greeting by loopback
  const std::u16string told = u"WifiSettings.txt: the port \"abc\" is not usable; 50111 is used.";
  RunWindow([&] {
    EXPECT_TRUE(WaitFor([&] { return !responder.messages.empty(); }));
    QTest::qWait(200);
    EXPECT_EQ(std::count(responder.messages.begin(), responder.messages.end(), told), 1);
    EXPECT_EQ(Link().NetPort, kDefaultNetPort);
    window->CloseProgram();
  });
}

TEST_F(WifiSetupTest, HelpButtonsOpenTheirPopups) {
  const std::pair<int, QString> helps[] = {
      {kWifiRouterHelpButton, "Enter access details for the router"},
      {kWifiPortHelpButton, "Use a port number in the range 49152 to 65534."},
      {kWifiNetworkHelpButton, "Choose between LAN (internal network) and Internet."},
      {kWifiRemoteAccessHelpButton, "A static IP address or domain name for the router"},
  };
  RunWindow([&] {
    RunSetup([&](CWifiSetup& setup) {
      Choose(setup, kWifiNetworkCombo, "Internet");  // its "?" is enabled with the Internet
      for (const auto& [button, text] : helps) {
        QStringList seen;
        QTimer::singleShot(10, [&] {
          std::function<void()> read = [&] {
            QWidget* popup = QApplication::activeModalWidget();
            if (!popup || popup == setup.Window()) return QTimer::singleShot(10, read);
            for (QLabel* label : popup->findChildren<QLabel*>()) seen << label->text();
            QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(2, 2));  // a click anywhere closes it
          };
          read();
        });
        QTest::mouseClick(setup.Control(button), Qt::LeftButton);
        EXPECT_TRUE(seen.filter(text).size() == 1) << button << ": " << seen.join('|').toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), setup.Window());
      }
      QTest::keyClick(setup.Window(), Qt::Key_Escape);
    });
    window->CloseProgram();
  });
}

TEST_F(WifiSetupTest, OpensFromTheContextMenuBesideAboutAndWithCtrlShiftW) {
  QStringList titles;
  QStringList menuItems;
  auto closeSetup = [&](QWidget* dialog) {
    titles << dialog->windowTitle();
    QTest::keyClick(dialog, Qt::Key_Escape);
  };
  RunWindow([&] {
    Activate();
    WhenModal(closeSetup);
    QTest::keyClick(window->Window(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);

    // A right click on the window background opens its context menu.
    std::function<void()> pickItem = [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return QTimer::singleShot(10, pickItem);
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        menuItems << action->text();
        if (action->text() == "Wi-Fi Setup...") {
          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
      }
    };
    QTimer::singleShot(10, pickItem);
    WhenModal(closeSetup);
    QWidget* background = window->Window();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), background->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(background, &rightClick);
    window->CloseProgram();
  });
  EXPECT_EQ(titles, (QStringList{"Wifi Setup", "Wifi Setup"}));
  EXPECT_EQ(menuItems, (QStringList{"&About Kessor USB...", "Wi-Fi Setup...", "Trend", "Batch History"}));
}

}  // namespace

// Pictures of the program's windows as an X server shows them: the main
// window on each of its tabs, the Connection page listing three simulated
// USB instruments and one behind a simulated relay unit, the serial-number dialog, the help popups, the About box and
// the Wi-Fi setup (local network; Internet through a domain name);
// the Run page during a batch and with its target editor open, the Input
// page locked and during the sensitivity adjustment; the trend window
// during a batch; the batch history, a record opened from it and its
// ticket printed to PDF.
// Usage: kessor-screens DIR (run in a scratch folder with a private
// XDG_RUNTIME_DIR: the simulated instruments register there).
#include <QApplication>
#include <QDialog>
#include <QPrinter>
#include <QTableView>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/application.h"
#include "app/batch_history_window.h"
#include "app/batch_ticket.h"
#include "app/main_window.h"
#include "pages/info_popup.h"
#include "resources/dialog_templates.h"
#include "sim/greeting_listener.h"
#include "sim/net_port.h"
#include "sim/pty_instrument.h"
#include "sim/relay_unit.h"
#include "sim/settings_store.h"
#include "store/wifi_settings.h"
#include "tests/screens/batch_feed.h"
#include "tests/screens/trend_feed.h"
#include "wifi/wifi_setup.h"

namespace {

const char* const kTabNames[kTabCount] = {"run", "batch", "rate", "input", "connection"};

void Save(const QRect& area, const QString& path) {
  QTest::qWait(300);  // let the windows be drawn
  QPixmap shot = QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  if (!shot.save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
  std::printf("%s\n", qPrintable(path));
}

void SaveWindow(QWidget* window, const QString& path) { Save(window->frameGeometry(), path); }

// The Wi-Fi settings file in the working folder, passwords in clear text as
// a reader accepts them.
void WriteWifiFile(const QByteArray& content) {
  QFile file(kWifiFile);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

// Runs `open`, which opens a modal window, and saves that window once it shows.
void SaveModal(const QString& path, const std::function<void()>& open) {
  QWidget* before = QApplication::activeModalWidget();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto save = std::make_shared<std::function<void()>>();
  *save = [path, before, deadline, save] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == before) {
      if (std::chrono::steady_clock::now() < deadline) return QTimer::singleShot(20, *save);
      std::fprintf(stderr, "no window opened for %s\n", qPrintable(path));
      return;
    }
    SaveWindow(modal, path);
    modal->close();
  };
  QTimer::singleShot(0, *save);
  open();
}

}  // namespace

int main(int argc, char** argv) {
  CTavlinkApp app(argc, argv);
  QDir out(argc > 1 ? argv[1] : "screenshots");
  out.mkpath(".");

  std::vector<std::unique_ptr<sim::PtyInstrument>> instruments;
  for (const char* serial : {"10000001", "10000002", "10000003"}) {
    sim::InstrumentConfig config;
    config.serial_number = serial;
    instruments.push_back(std::make_unique<sim::PtyInstrument>(config));
  }

  // A relay unit on the loopback network, greeted at its address.
  const std::uint16_t netPort = sim::FreeNetPort();
  WriteWifiFile(QString("1110\r\nPlant Wi-Fi\r\n\r\n%1\r\n127.0.0.1\r\n\r\n\r\n").arg(netPort).toLatin1());
  sim::InstrumentConfig relayed;
  relayed.serial_number = "20000001";
  sim::RelayOptions relayOptions;
  relayOptions.net_port = netPort;
  sim::RelayUnit relay(relayed, relayOptions);
  sim::GreetingListener greetings(netPort, "127.0.0.1", [&relay](const in_addr& tool) { relay.Greeted(tool); });

  CTavlinkDlg window;
  QTimer::singleShot(500, [&] {
    CTavlinkDlg* w = &window;
    for (int tab = 0; tab < kTabCount; ++tab) {
      w->tabHost.SelectTab(tab);
      SaveWindow(w->Window(), out.filePath(QString("main-%1.png").arg(kTabNames[tab])));
    }
    CConnection& connection = w->tabHost.connectionPage;
    connection.ShowDropDown(kInstrumentList, true);
    Save(w->Window()->frameGeometry(), out.filePath("connection-list.png"));
    connection.ShowDropDown(kInstrumentList, false);

    connection.selectedItem = 0;
    SaveModal(out.filePath("serial-number.png"), [&] {
      connection.Control(kSerialNumberButton)->setFocus();
      QTest::keyClick(connection.Control(kSerialNumberButton), Qt::Key_Space);
    });
    for (int popup : {kConnectionHelp, kRouterHelp, kPortHelp, kNetworkHelp, kRemoteAccessHelp}) {
      QCursor::setPos(w->Window()->geometry().center());
      SaveModal(out.filePath(QString("help-%1.png").arg(popup)), [&] { CInfo(popup).DoModal(w->Window()); });
    }
    SaveModal(out.filePath("about.png"), [&] { w->WindowMenuCommand(kAboutCommand); });

    // The Wi-Fi setup as two settings files leave it. For the domain name the
    // session's network access is on, so the DNS details are open.
    WriteWifiFile("1100\r\nPlant Wi-Fi\r\nsecret12\r\n50111\r\n\r\n\r\n\r\n");
    SaveModal(out.filePath("wifi-lan.png"), [&] { CWifiSetup(w->link).DoModal(w->Window()); });
    WriteWifiFile("1111\r\nPlant Wi-Fi\r\nsecret12\r\n50111\r\nrelay.example\r\nupdate.dns.example\r\ndnspass\r\n");
    const int networkEnabled = w->link.NetworkEnabled;
    w->link.NetworkEnabled = 1;
    SaveModal(out.filePath("wifi-internet-name.png"), [&] { CWifiSetup(w->link).DoModal(w->Window()); });
    w->link.NetworkEnabled = networkEnabled;
    QFile::remove(kWifiFile);

    // Live values: the first instrument connected, a batch running.
    w->tabHost.SelectTab(kConnectionTab);
    connection.selectedItem = 0;
    connection.SetText(kInstrumentList, connection.ComboItemText(kInstrumentList, 0));
    w->tabHost.SelectTab(kRunTab);
    RunDialog& run = w->tabHost.runPage;
    QTest::mouseClick(run.Control(kRunStartButton), Qt::LeftButton);
    QTest::qWait(1500);
    SaveWindow(w->Window(), out.filePath("run-batch.png"));
    // The target can be changed once the batch has been reset.
    QTest::mouseClick(run.Control(kRunResetButton), Qt::LeftButton);
    QTest::qWait(300);
    w->Window()->activateWindow();
    QTest::mouseClick(run.Control(kRunUnlockButton), Qt::LeftButton);
    QTest::qWait(300);
    SaveWindow(w->Window(), out.filePath("run-target-editor.png"));
    QTest::keyClick(run.Control(kRunStartButton), Qt::Key_Escape);

    // The Input page while a batch runs (locked), then unlocked and adjusting.
    sim::Instrument& engine = instruments.front()->Engine();
    engine.SetLock(1);
    w->tabHost.SelectTab(kInputTab);
    QTest::qWait(600);
    SaveWindow(w->Window(), out.filePath("input-locked.png"));
    engine.SetLock(0);
    QTest::qWait(600);
    InputDialog& input = w->tabHost.inputPage;
    QTest::mouseClick(input.Control(kInputUnlockButton), Qt::LeftButton);
    QTest::qWait(1200);
    SaveWindow(w->Window(), out.filePath("input-adjusting.png"));
    QTest::mouseClick(input.Control(kInputUnlockButton), Qt::LeftButton);  // Lock again

    // The Batch and Rate pages with every group, with some groups absent,
    // locked with each lock text, and a refused write.
    const std::pair<int, const char*> factorPages[] = {{kBatchTab, "batch"}, {kRateTab, "rate"}};
    for (const auto& [tab, name] : factorPages) {
      w->tabHost.SelectTab(tab);
      QTest::qWait(600);
      SaveWindow(w->Window(), out.filePath(QString("%1-all.png").arg(name)));
      for (int lock : {1, 3, 4}) {
        engine.SetLock(0);  // each text from the unlocked state: 1 to 3 keeps the batch text
        QTest::qWait(600);
        engine.SetLock(lock);
        QTest::qWait(600);
        SaveWindow(w->Window(), out.filePath(QString("%1-lock-%2.png").arg(name).arg(lock)));
      }
      engine.SetLock(0);
      QTest::qWait(600);
    }
    // The second instrument lacks the total, prebatch, correction, alarms
    // and analogue output.
    instruments[1]->Engine().SetPresent("2N3GHIK456:=;");
    w->tabHost.SelectTab(kConnectionTab);
    connection.selectedItem = 1;
    connection.SetText(kInstrumentList, connection.ComboItemText(kInstrumentList, 1));
    for (const auto& [tab, name] : factorPages) {
      w->tabHost.SelectTab(tab);
      QTest::qWait(600);
      SaveWindow(w->Window(), out.filePath(QString("%1-some.png").arg(name)));
    }
    w->tabHost.SelectTab(kConnectionTab);
    connection.selectedItem = 0;
    connection.SetText(kInstrumentList, connection.ComboItemText(kInstrumentList, 0));
    w->tabHost.SelectTab(kBatchTab);
    QTest::qWait(600);
    sim::Faults refuse;
    refuse.refused_code = 'G';
    engine.SetFaults(refuse);
    Dialog& batch = w->tabHost.batchPage;
    batch.SetText(kBatchScaleEdit, "3");
    SaveModal(out.filePath("batch-refused.png"),
              [&] { QTest::mouseClick(batch.Control(kBatchApplyButton), Qt::LeftButton); });
    engine.SetFaults({});

    // The trend window during a running batch, over the main window (on
    // the Connection tab, so that no live polls join the ten minutes fed).
    w->tabHost.SelectTab(kConnectionTab);
    w->OpenTrend();
    TrendWindow& trend = *w->Trend();
    trend.move(0, 0);
    FeedTrendHistory(trend);
    SaveWindow(&trend, out.filePath("trend-batch.png"));
    trend.close();

    // The batch history of a week, a record opened, and its ticket.
    StoreBatchHistory();
    w->OpenBatchHistory();
    BatchHistoryWindow& history = *w->BatchHistory();
    history.move(0, 0);
    history.Refresh();
    SaveWindow(&history, out.filePath("batch-history.png"));
    history.Table()->selectRow(1);
    history.OpenRecord(1);
    QTest::qWait(300);
    if (auto* record = history.findChild<QDialog*>()) {
      record->move(40, 40);
      SaveWindow(record, out.filePath("batch-record.png"));
      record->close();
    }
    if (const BatchRecord* r = history.Model()->RecordAt(1)) {
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(out.filePath("batch-ticket.pdf"));
      if (PrintBatchTicket(*r, printer)) std::printf("%s\n", qPrintable(out.filePath("batch-ticket.pdf")));
    }
    w->CloseProgram();
  });
  window.DoModal();
  return 0;
}

#pragma once
// The main window: a status line and the tab host with the five pages. It
// owns the instrument names and ends the program.

#include <QIcon>
#include <QPointer>
#include <QString>
#include <deque>
#include <memory>

#include "app/batch_history_window.h"
#include "app/batch_recording.h"
#include "app/tab_host.h"
#include "app/trend_window.h"
#include "link/instrument_link.h"
#include "link/name_book.h"
#include "pages/page_host.h"
#include "pages/readings_observer.h"
#include "platform/device_events.h"
#include "platform/dialog.h"
#include "resources/ids/main_window_ids.h"
#include "store/name_table.h"

// The window-menu commands of the About, Wi-Fi setup, Trend and Batch
// History items; the low four bits are free.
inline constexpr int kAboutCommand = 0x10;
inline constexpr int kWifiSetupCommand = 0x30;
inline constexpr int kTrendCommand = 0x40;
inline constexpr int kBatchHistoryCommand = 0x50;
// The Wi-Fi setup's menu item and keyboard shortcut.
inline constexpr char kWifiSetupItem[] = "Wi-Fi Setup...";
inline constexpr char kWifiSetupKeys[] = "Ctrl+Shift+W";
// The trend window's menu item and keyboard shortcut.
inline constexpr char kTrendItem[] = "Trend";
inline constexpr char kTrendKeys[] = "Ctrl+T";
// The batch history's menu item and keyboard shortcut.
inline constexpr char kBatchHistoryItem[] = "Batch History";
inline constexpr char kBatchHistoryKeys[] = "Ctrl+H";
// Posted to the main window when device events wait and the operation that
// held them has ended.
inline constexpr int kDeviceEventsDue = kWmUser + 111;
// Posted by the network worker's thread when it raised a condition the
// operator is told about.
inline constexpr int kWorkerReportsDue = kWmUser + 112;
// Posted when a settings write that held a change of page has ended.
inline constexpr int kPendingTabDue = kWmUser + 113;
// The status line while the ports are asked for their instruments.
inline constexpr char16_t kSearchingText[] = u"Searching for instruments...";

class CTavlinkDlg : public Dialog, public PageHost, public ReadingsObserver {
 public:
  CTavlinkDlg();
  ~CTavlinkDlg() override;

  // Puts the window into the disconnected state (the port stays as it is).
  void ShowDisconnected() override;
  // Stops polling, shuts the link down and ends the program. During a
  // search for instruments the search is told to stop, and the program ends
  // as soon as it has.
  void CloseProgram();

  QString enteredSerial;
  // The instrument names, of the file and of this run.
  NameBook names{link};
  // The instrument session, for the program's life; the pages get it from
  // the tab host.
  InstrumentLink link{names};
  CMyTabControl tabHost{link, *this};
  QString connectionStatus;
  QIcon appIcon;
  std::unique_ptr<DeviceEvents> deviceNotification;

  // PageHost
  NameBook& InstrumentNames() override { return names; }
  int SelectTab(int i) override { return tabHost.SelectTab(i); }
  void SetEnteredSerial(const QString& serial) override { enteredSerial = serial; }
  QWidget* OwnerWindow() override { return Window(); }
  void ShowConnectionStatus(const std::u16string& text) override;
  void ShowPageNotice(const std::u16string& text) override;
  bool ConnectInstrument(int index) override;
  void OpenWifiSetup() override;
  void SearchStarted() override;
  void SearchEnded() override;
  // The completed batches of the connected instrument, kept in
  // "Batches.db" in the working folder.
  BatchRecording batches;

  // ReadingsObserver: the Run page's polls, passed on to the trend window
  // and the batch recording.
  void ReadingsTaken(const ReadingSet& readings) override;
  void ReadingsStopped() override;

  // Shows the trend window, made the first time; from then on it takes
  // every poll of the Run page.
  void OpenTrend();
  // Tells the trend window which page is shown, which says whether
  // readings come.
  void ShowTabInTrend(int tab);
  // The trend window; nullptr until it is first opened.
  TrendWindow* Trend() const { return trend_; }

  // Shows the batch history, made the first time.
  void OpenBatchHistory();
  // The batch history window; nullptr until it is first opened.
  BatchHistoryWindow* BatchHistory() const { return history_; }

  // Device events waiting for an operation to end.
  int QueuedDeviceEvents() const { return static_cast<int>(deviceEvents_.size()); }

 protected:
  void OnInitDialog() override;
  void OnOk() override {}  // Enter leaves the window open
  void OnCancel() override { CloseProgram(); }
  void OnCommand(int id, Notify code) override;
  bool OnTabChanging(int id) override;
  void OnWindowMenuCommand(int commandId) override;

 private:
  bool RegisterDeviceEvents();
  // A serial device arrived or was removed: rescan and keep the connection
  // where possible.
  // An event that comes while an operation or a wait that lets messages
  // run is in progress waits in deviceEvents_ until it has ended.
  void OnDeviceChange(int event);
  void RunQueuedDeviceEvents();
  void OnDeviceArrival();
  void OnDeviceRemoval();
  void OnMessage(int message, intptr_t wParam, intptr_t lParam) override;
  void FitStrip();
  // Shows each condition the network worker raised and that was not shown
  // yet in this run, and the addresses it refused since the last box, one
  // box at a time; nothing once the program is closing.
  void ShowWorkerReports();
  void ShowWorkerReportsInTurn();
  // The status line: the page's notice while there is one, else the
  // connection status.
  void ShowStatusLine();

  // CloseProgram has begun: no more message boxes of the worker's.
  bool closing_ = false;
  // A box of the worker's reports is open; reports that come meanwhile are
  // shown after it, never in a second box at once.
  bool showingWorkerReports_ = false;
  // What the search for instruments set aside until it ends.
  QString statusBeforeSearch_;
  // What the page shown has to say in place of the connection status.
  QString pageNotice_;
  Dialog* pageDuringSearch_ = nullptr;

  std::deque<int> deviceEvents_;
  // A child of the main window, which deletes it with itself.
  QPointer<TrendWindow> trend_;
  QPointer<BatchHistoryWindow> history_;
};

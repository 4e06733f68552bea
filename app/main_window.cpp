#include "app/main_window.h"

#include <QKeySequence>
#include <QTimer>
#include <cstdlib>

#include "app/about_box.h"
#include "link/instrument_link.h"
#include "link/link_lifecycle.h"
#include "link/network_worker.h"
#include "link/serial_connection.h"
#include "platform/responder.h"
#include "resources/app_icon.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"
#include "wifi/wifi_setup.h"

namespace {

constexpr int kWindowMenuMask = 0xFFF0;

QString TableString(int id) { return QString::fromStdU16String(LoadString(id)); }

}  // namespace

CTavlinkDlg::CTavlinkDlg()
    : Dialog(*FindDialogTemplate(kMainDialog)),
      appIcon(AppIcon()),
      batches(
          kBatchesFile,
          // Told once the poll has ended, never in the middle of it.
          [this](const std::string& problem) {
            QTimer::singleShot(0, Window(), [problem] {
              CurrentResponder().ShowMessage(QString::fromStdString(problem).toStdU16String(), MessageIcon::Warning);
            });
          },
          [this] {
            if (history_) history_->Refresh();
          }) {
  link.OperationsEnded = [this] {
    if (!deviceEvents_.empty() && Exists()) PostMessage(kDeviceEventsDue);
    if (tabHost.HasPendingTab() && Exists()) PostMessage(kPendingTabDue);
  };
  // Runs on the worker's thread: it only posts, the boxes come on this one.
  link.WorkerReported = [this] { PostMessage(kWorkerReportsDue); };
}

CTavlinkDlg::~CTavlinkDlg() {
  StopNetworkWorker(link);  // before the worker's callback goes
  link.WorkerReported = nullptr;
  link.OperationsEnded = nullptr;
}

void CTavlinkDlg::OnInitDialog() {
  tabHost.Bind(*this, kTabStrip);
  FitStrip();
  ShowStatusLine();
  QString about = TableString(kAboutItemString);
  if (!about.isEmpty()) AppendWindowMenuItem(kAboutCommand, about);
  // The Connection page's own button for the Wi-Fi setup stays hidden; the
  // dialog is reached from the window menu and the keyboard instead.
  AppendWindowMenuItem(kWifiSetupCommand, kWifiSetupItem, QKeySequence(kWifiSetupKeys));
  AppendWindowMenuItem(kTrendCommand, kTrendItem, QKeySequence(kTrendKeys));
  AppendWindowMenuItem(kBatchHistoryCommand, kBatchHistoryItem, QKeySequence(kBatchHistoryKeys));
  batches.Open();
  tabHost.runPage.SetReadingsObserver(this);
  tabHost.TabShown = [this](int tab) { ShowTabInTrend(tab); };
  SetWindowIcon(appIcon);
  SetCaption(TableString(kTitleString));
  if (!RegisterDeviceEvents()) std::_Exit(1);
  connectionStatus = TableString(kDisconnectedString);
  ShowStatusLine();
}

// Fonts differ from the platform the layout was drawn for, so the window is
// fitted around the strip sized to its largest page, keeping the strip's
// margins of the layout.
void CTavlinkDlg::FitStrip() {
  const ControlTemplate* strip = nullptr;
  for (const ControlTemplate& c : FindDialogTemplate(kMainDialog)->controls) {
    if (c.id == kTabStrip) strip = &c;
  }
  if (!strip) return;
  const DialogTemplate& main = *FindDialogTemplate(kMainDialog);
  QRect margins = DialogUnitsToPixels(0, 0, main.width - strip->x - strip->width,
                                      main.height - strip->y - strip->height);
  QRect stripRect = ControlRect(kTabStrip);
  QSize needed(stripRect.right() + 1 + margins.width(), stripRect.bottom() + 1 + margins.height());
  Window()->resize(needed);
}

bool CTavlinkDlg::RegisterDeviceEvents() {
  deviceNotification = std::make_unique<DeviceEvents>();
  return deviceNotification->Start([this](int event) { OnDeviceChange(event); });
}

void CTavlinkDlg::OnCommand(int id, Notify code) {
  if (id == kCloseButton && code == Notify::Clicked) CloseProgram();
  if (id == kTabStrip && code == Notify::SelectionChanged) tabHost.TabChanged();
}

bool CTavlinkDlg::OnTabChanging(int id) { return id != kTabStrip || tabHost.MayChangeTab(); }

void CTavlinkDlg::OnWindowMenuCommand(int commandId) {
  if ((commandId & kWindowMenuMask) == kAboutCommand) {
    CAboutDlg about;
    about.DoModal(Window());
  }
  if ((commandId & kWindowMenuMask) == kWifiSetupCommand) OpenWifiSetup();
  if ((commandId & kWindowMenuMask) == kTrendCommand) OpenTrend();
  if ((commandId & kWindowMenuMask) == kBatchHistoryCommand) OpenBatchHistory();
}

void CTavlinkDlg::OpenBatchHistory() {
  if (!history_) history_ = new BatchHistoryWindow(Window(), batches);
  history_->show();
  history_->raise();
  history_->activateWindow();
}

// The trend window is a window of its own, yet a child of this one: the
// main window runs modally, and only its children take input beside it.
void CTavlinkDlg::OpenTrend() {
  if (!trend_) {
    trend_ = new TrendWindow(Window());
    ShowTabInTrend(tabHost.currentTab);
  }
  trend_->show();
  trend_->raise();
  trend_->activateWindow();
}

void CTavlinkDlg::ShowTabInTrend(int tab) {
  if (trend_) trend_->PageShown(CMyTabControl::Caption(tab), tab == kRunTab);
}

// The readings are the connected instrument's, named as the status line
// names it.
void CTavlinkDlg::ReadingsTaken(const ReadingSet& readings) {
  TrendSource source{names.SerialNumber(link.CurrentNameIndex), names.FriendlyName(link.CurrentNameIndex)};
  // The settings the Run page read for this instrument when it was shown.
  batches.Take(QString::fromStdU16String(source.serial).toStdString(),
               QString::fromStdU16String(source.name).toStdString(), readings, WallClock::now(),
               link.Settings.loaded ? &link.Settings : nullptr);
  if (!trend_) return;
  if (source.name.empty()) source.name = source.serial;
  trend_->Take(QDateTime::currentDateTime(), source, readings);
}

// A failed poll, or polling stopped: a batch that ends meanwhile ends
// unseen.
void CTavlinkDlg::ReadingsStopped() {
  batches.Missed();
  if (trend_) trend_->Stop(QDateTime::currentDateTime());
}

void CTavlinkDlg::OpenWifiSetup() {
  if (link.Scanning) return;  // the ports are being asked
  CWifiSetup setup(link);
  setup.DoModal(Window());
}

void CTavlinkDlg::ShowDisconnected() {
  batches.Lost(WallClock::now());
  RunDialog& run = tabHost.runPage;
  run.statusText.clear();
  run.batchTargetText.clear();
  run.batchCountText.clear();
  run.rateText.clear();
  run.totalCountText.clear();
  run.MembersToControls();
  link.CurrentNameIndex = -1;
  tabHost.connectionPage.selectedItem = -1;
  tabHost.connectionPage.SetText(kInstrumentList, QString());
  connectionStatus = TableString(kDisconnectedString);
  pageNotice_.clear();
  ShowStatusLine();
}

void CTavlinkDlg::CloseProgram() {
  closing_ = true;
  tabHost.pages[tabHost.currentTab]->KillTimer(PollTimer);
  if (link.Scanning) {
    // Each port's probe ends before its next attempt; SearchEnded closes.
    link.StopScan = true;
    return;
  }
  ShutDownLink(link);
  EndDialog(kOkResult);
}

// The window keeps painting and resizing while the ports are asked, and
// its context menu stays; the tabs and the page shown wait for the search.
void CTavlinkDlg::SearchStarted() {
  statusBeforeSearch_ = connectionStatus;
  ShowConnectionStatus(kSearchingText);  // in place of any page notice
  CurrentResponder().BeginWaitCursor();
  EnableControl(kTabStrip, false);
  pageDuringSearch_ = tabHost.pages[tabHost.currentTab];
  pageDuringSearch_->EnableWindow(false);
}

void CTavlinkDlg::SearchEnded() {
  pageDuringSearch_->EnableWindow(true);
  pageDuringSearch_ = nullptr;
  EnableControl(kTabStrip, true);
  CurrentResponder().EndWaitCursor();
  connectionStatus = statusBeforeSearch_;
  ShowStatusLine();
  if (!closing_) return;
  ShutDownLink(link);
  EndDialog(kOkResult);
}

void CTavlinkDlg::ShowConnectionStatus(const std::u16string& text) {
  connectionStatus = QString::fromStdU16String(text);
  pageNotice_.clear();  // a page that still has something to say says it again
  ShowStatusLine();
}

void CTavlinkDlg::ShowPageNotice(const std::u16string& text) {
  const QString notice = QString::fromStdU16String(text);
  if (notice == pageNotice_) return;
  pageNotice_ = notice;
  ShowStatusLine();
}

void CTavlinkDlg::ShowStatusLine() { SetText(kStatusLine, pageNotice_.isEmpty() ? connectionStatus : pageNotice_); }

bool CTavlinkDlg::ConnectInstrument(int index) {
  ConnectResult result = ConnectDevice(link, index);
  if (!result.connected) {
    // A network entry always connects; a serial one fails only at its port.
    CurrentResponder().ShowMessage(u"Port no longer available");
    return false;
  }
  std::u16string name = names.FriendlyName(result.nameIndex);
  ShowConnectionStatus(LoadString(kConnectedToString) + name);
  tabHost.connectionPage.SetText(kInstrumentList, QString::fromStdU16String(name));
  tabHost.runPage.InstrumentConnected();
  return true;
}

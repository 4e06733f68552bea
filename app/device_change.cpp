// USB instruments plugged in and pulled out: rescan, then keep the current
// instrument connected where it is still there, connect the only one left,
// or send the operator to the Connection page to choose.

#include "app/main_window.h"
#include "link/scan.h"
#include "link/serial_connection.h"
#include "pages/connection_page.h"

// An event is handled at once only while nothing is in progress: not in the
// middle of an operation of several exchanges (a settings write, a scan, the
// serial-number attempts), nor inside a wait that lets window messages run.
// Otherwise it waits, in order, until the operation has ended.
void CTavlinkDlg::OnDeviceChange(int event) {
  if (event != kDeviceArrival && event != kDeviceRemoveComplete) return;
  if (closing_) return;
  if (link.OperationDepth > 0 || !deviceEvents_.empty()) {
    deviceEvents_.push_back(event);
    return;
  }
  if (event == kDeviceArrival) OnDeviceArrival();
  if (event == kDeviceRemoveComplete) OnDeviceRemoval();
}

void CTavlinkDlg::RunQueuedDeviceEvents() {
  if (closing_) return;
  while (!deviceEvents_.empty() && link.OperationDepth == 0) {
    int event = deviceEvents_.front();
    deviceEvents_.pop_front();
    if (event == kDeviceArrival) OnDeviceArrival();
    if (event == kDeviceRemoveComplete) OnDeviceRemoval();
  }
}

void CTavlinkDlg::OnMessage(int message, intptr_t, intptr_t) {
  if (message == kDeviceEventsDue) RunQueuedDeviceEvents();
  if (message == kWorkerReportsDue) ShowWorkerReports();
  if (message == kPendingTabDue) tabHost.SelectPendingTab();
}

// The scans go through the Connection page, so that its list always shows
// what was found.
void CTavlinkDlg::OnDeviceArrival() {
  if (!tabHost.connectionPage.Rescan() || link.DeviceList.empty()) return;
  if (link.DeviceList.size() == 1) {
    ConnectInstrument(0);
    if (TabCurrent(kTabStrip) == kConnectionTab) tabHost.SelectTab(kRunTab);
    return;
  }
  if (link.CurrentNameIndex == -1) {
    tabHost.SelectTab(kConnectionTab);
    return;
  }
  int current = FindDeviceBySerial(link, names.SerialNumber(link.CurrentNameIndex));
  if (current != -1) ConnectInstrument(current);
}

void CTavlinkDlg::OnDeviceRemoval() {
  if (!tabHost.connectionPage.Rescan()) return;
  if (link.DeviceList.empty()) {
    ClosePort(link);
    ShowDisconnected();
    tabHost.SelectTab(kConnectionTab);
    return;
  }
  if (link.CurrentNameIndex != -1) {
    int current = FindDeviceBySerial(link, names.SerialNumber(link.CurrentNameIndex));
    if (current != -1) {
      ConnectInstrument(current);
      return;
    }
    ClosePort(link);
    link.CurrentNameIndex = -1;
  }
  if (link.DeviceList.size() == 1) {
    ShowDisconnected();
    if (TabCurrent(kTabStrip) == kInputTab) return;  // no connection made under the Input page
    ConnectInstrument(0);
    if (TabCurrent(kTabStrip) == kConnectionTab) tabHost.connectionPage.RefreshInstrumentList();
    return;
  }
  // Several are left and none is current: the operator chooses, so the
  // refresh connects none of them.
  ShowDisconnected();
  tabHost.SelectTab(kConnectionTab);
  tabHost.connectionPage.RefreshInstrumentList(CConnection::WhenNoneCurrent::LeaveTheChoice);
}

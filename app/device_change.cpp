// USB instruments plugged in and pulled out: rescan, then keep the current
// instrument connected where it is still there, connect the only one left,
// or send the operator to the Connection page to choose.

#include "app/main_window.h"
#include "link/instrument_link.h"
#include "link/scan.h"
#include "pages/connection_page.h"
#include "link/serial_connection.h"

void CTavlinkDlg::OnDeviceChange(int event) {
  if (event == kDeviceArrival) OnDeviceArrival();
  if (event == kDeviceRemoveComplete) OnDeviceRemoval();
}

// The scans go through the Connection page, so that its list always shows
// what was found.
void CTavlinkDlg::OnDeviceArrival() {
  if (!tabHost.connectionPage.Rescan() || DeviceList.empty()) return;
  if (DeviceList.size() == 1) {
    ConnectDevice(0);
    if (TabCurrent(kTabStrip) == kConnectionTab) tabHost.SelectTab(kRunTab);
    return;
  }
  if (CurrentNameIndex == -1) {
    tabHost.SelectTab(kConnectionTab);
    return;
  }
  int current = FindDeviceBySerial(SerialNumber(CurrentNameIndex));
  if (current != -1) ConnectDevice(current);
}

void CTavlinkDlg::OnDeviceRemoval() {
  if (!tabHost.connectionPage.Rescan()) return;
  if (DeviceList.empty()) {
    ClosePort();
    ShowDisconnected();
    tabHost.SelectTab(kConnectionTab);
    return;
  }
  if (CurrentNameIndex != -1) {
    int current = FindDeviceBySerial(SerialNumber(CurrentNameIndex));
    if (current != -1) {
      ConnectDevice(current);
      return;
    }
    ClosePort();
    CurrentNameIndex = -1;
  }
  if (DeviceList.size() == 1) {
    ShowDisconnected();
    if (TabCurrent(kTabStrip) == kInputTab) return;  // no connection made under the Input page
    ConnectDevice(0);
    if (TabCurrent(kTabStrip) == kConnectionTab) tabHost.connectionPage.RefreshInstrumentList();
    return;
  }
  // Several are left and none is current: the operator chooses, so the
  // refresh connects none of them.
  ShowDisconnected();
  tabHost.SelectTab(kConnectionTab);
  tabHost.connectionPage.RefreshInstrumentList(CConnection::WhenNoneCurrent::LeaveTheChoice);
}

#include "pages/connection_page.h"

#include <QApplication>

#include "link/connection_view.h"
#include "link/exchanges.h"
#include "link/instrument_link.h"
#include "link/name_directory.h"
#include "link/scan.h"
#include "link/serial_connection.h"
#include "pages/info_popup.h"
#include "pages/page_host.h"
#include "pages/serial_number_dialog.h"
#include "platform/message_pump.h"
#include "platform/responder.h"
#include "protocol/frames.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"
#include "store/name_table.h"
#include "store/wifi_settings.h"

PageHost* Host = nullptr;

namespace {

constexpr int kMaxNameCharacters = 19;
// Unacknowledged serial-number commands are sent again, this often in all.
constexpr int kSerialNumberAttempts = 5;
constexpr int kPollWaitMs = 100;

QString FriendlyOf(int nameIndex) { return Names ? QString::fromStdU16String(Names->FriendlyName(nameIndex)) : QString(); }

void ShowStatus(const std::u16string& text) {
  if (LinkView) LinkView->ShowConnectionStatus(text);
}

}  // namespace

void CreateLink() {
  auto* link = new InstrumentLink();
  LoadWifiSettings(*link);
  TheLink = link;
}

CConnection::CConnection() : PollingPage(*FindDialogTemplate(kConnectionPage), kPagePollMs) {}

int CConnection::ItemData(int position) const {
  if (position < 0 || position >= ComboCount(kInstrumentList)) return -1;
  return ComboItemData(kInstrumentList, position);
}

void CConnection::OnShowWindow(bool shown) {
  if (!shown) {
    if (TheLink && TheLink->NetworkEnabled) StopPolling();
    CommitSelection();
    return;
  }
  if (!TheLink) CreateLink();
  TheLink->BusyLong = 0;
  TheLink->BusyPoll = 0;
  if (TheLink->NetworkEnabled) StartPolling();
  if (LinkOpen && CurrentNameIndex != -1) SetText(kInstrumentList, FriendlyOf(CurrentNameIndex).left(kMaxNameCharacters));
}

void CConnection::CommitSelection() {
  if (selectedItem == -1) return;
  QString name = Text(kInstrumentList).left(kMaxNameCharacters);
  if (name.isEmpty()) return;
  int entry = ItemData(selectedItem);
  if (entry < 0 || entry >= static_cast<int>(DeviceList.size())) return;
  if (Host) SetFriendlyName(Host->InstrumentNames(), DeviceList[entry].NameIndex, name.toStdU16String());
  ConnectDevice(entry);
}

void CConnection::OnCommand(int id, Notify code) {
  if (id == kInstrumentList && code == Notify::SelectionChanged) selectedItem = ComboSelection(kInstrumentList);
  if (id == kInstrumentList && code == Notify::DropDown) OnDropDown();
  if (code != Notify::Clicked) return;
  if (id == kConnectButton && selectedItem != -1 && Host) Host->SelectTab(0);
  if (id == kSerialNumberButton) WriteSerialNumber();
  if (id == kHelpButton) {
    CInfo help(kConnectionHelp);
    help.DoModal(Host ? Host->OwnerWindow() : Window());
  }
}

void CConnection::OnMessage(int message, intptr_t, intptr_t) {
  if (message == LinkNotify) OnLinkNotify();
  if (message == PollTick) OnPollTick();
}

// Opening the list disconnects and rebuilds it, so the operator picks from
// what is attached now.
void CConnection::OnDropDown() {
  ShowStatus(LoadString(kDisconnectedString));
  RefreshInstrumentList();
  if (!TheLink) return;
  TheLink->BusyLong = 0;
  if (TheLink->NetworkMode) StartPolling();
}

int CConnection::RefreshInstrumentList() {
  if (!TheLink) return 0;
  if (TheLink->NetworkMode) {
    StopPolling();
    TheLink->BusyLong = 1;
    WaitIdle();
    TheLink->BusyLong = 0;
  }
  if (LinkOpen) {
    ClosePort();
  } else {
    selectedItem = -1;
  }
  if (Host) LoadNameTable(Host->InstrumentNames());

  int listed = 0;
  if (ScanInstruments()) {
    ComboClear(kInstrumentList);
    QString currentName;
    if (CurrentNameIndex != -1 && Names && FindDeviceBySerial(Names->SerialNumber(CurrentNameIndex)) != -1) {
      currentName = FriendlyOf(CurrentNameIndex);
      SetText(kInstrumentList, currentName);
    }
    int current = -1;
    for (int j = 0; j < static_cast<int>(DeviceList.size()); ++j) {
      QString name = FriendlyOf(DeviceList[j].NameIndex);
      ComboAdd(kInstrumentList, name, j);
      ++listed;
      if (!name.isEmpty() && name == currentName) {
        CurrentNameIndex = DeviceList[j].NameIndex;
        current = j;
      }
    }
    for (int position = 0; current != -1 && position < ComboCount(kInstrumentList); ++position) {
      if (ItemData(position) == current) selectedItem = position;
    }
  }

  if (selectedItem > 0) return listed;
  if (CurrentNameIndex == -1 && listed > 0) {
    SetText(kInstrumentList, ComboItemText(kInstrumentList, 0));
    selectedItem = 0;
    ConnectDevice(ItemData(0));
    if (Host) Host->SelectTab(0);
  } else if (listed == 0) {
    CurrentNameIndex = -1;
    selectedItem = -1;
  }
  return listed;
}

void CConnection::OnLinkNotify() {
  int listed = RefreshInstrumentList();
  if (listed == 1 && Host) Host->SelectTab(0);
  if (listed > 1) ShowDropDown(kInstrumentList, true);
  Window()->unsetCursor();
}

void CConnection::OnPollTick() {
  if (!KeepAliveStep()) return;
  if (!NewUnit && !NetFault) return;
  NewUnit = false;
  if (NetFault) {
    CloseUnit(FailedUnit);
    NetFault = false;
  }
  ScanInstruments();
  if (DeviceList.size() > 1) {
    ShowDropDown(kInstrumentList, true);
  } else {
    RefreshInstrumentList();
  }
}

void CConnection::WriteSerialNumber() {
  if (!TheLink) return;
  if (TheLink->NetworkMode) {
    StopPolling();
    TheLink->BusyLong = 1;
    while (TheLink->BusyPoll) PumpMessages(kPollWaitMs);
    TheLink->BusyLong = 0;
  }
  int entry = ItemData(selectedItem);
  if (entry < 0) return;
  if (!LinkOpen && TheLink->NetworkMode == 0) ConnectDevice(entry);
  if (CurrentNameIndex == -1 || !Names) return;

  CSerialNumber dialog;
  dialog.serialText = QString::fromStdU16String(Names->SerialNumber(CurrentNameIndex));
  if (dialog.DoModal(Host ? Host->OwnerWindow() : Window()) < 0) return;
  // Closed with OK or not, the number in the dialog is written.
  if (Host) Host->SetEnteredSerial(dialog.serialText);
  if (SendSerialNumber(dialog.serialText) && Host) {
    NameRecord& record = Host->InstrumentNames().records[CurrentNameIndex];
    std::u16string serial = dialog.serialText.left(kMaxNameCharacters).toStdU16String();
    StoreNameText(record.serial, serial);
    StoreNameText(record.friendly, serial);
    SetText(kInstrumentList, QString::fromStdU16String(serial));
    ShowStatus(LoadString(kConnectedToString) + serial);
  }
  TheLink->BusyLong = 0;
  if (TheLink->NetworkMode) StartPolling();
}

// Sends the serial-number command until the instrument acknowledges it; an
// instrument that never does leaves its name record as it was.
bool CConnection::SendSerialNumber(const QString& serial) {
  QByteArray text = serial.toUtf8();
  uint8_t frame[3 * kMaxNameCharacters + 4];
  if (BuildSerialNumberWrite(frame, sizeof frame, std::string_view(text.constData(), text.size())) == 0) return false;
  commandText.assign(reinterpret_cast<const char*>(frame));
  for (int attempt = 0; attempt < kSerialNumberAttempts; ++attempt) {
    if (SendText(frame, true)) return true;
  }
  CurrentResponder().ShowMessage(u"The instrument did not accept the serial number " + serial.toStdU16String() +
                                 u". It was not changed.");
  return false;
}

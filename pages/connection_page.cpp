#include "pages/connection_page.h"

#include <QApplication>
#include <utility>

#include "link/exchanges.h"
#include "link/instrument_link.h"
#include "link/link_lifecycle.h"
#include "link/name_directory.h"
#include "link/scan.h"
#include "link/serial_connection.h"
#include "pages/info_popup.h"
#include "pages/page_host.h"
#include "pages/serial_number_dialog.h"
#include "platform/relay_sockets.h"
#include "platform/responder.h"
#include "protocol/frames.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"
#include "store/name_table.h"
#include "store/relay_access.h"
#include "store/wifi_settings.h"

namespace {

// Posted to the page to tell the operator of ports that could not be opened
// once the handler that scanned has finished.
constexpr int kReportPortsMessage = kWmUser + 110;
// Posted to warn of instruments that report one serial number.
constexpr int kWarnDuplicatesMessage = kWmUser + 114;
// Posted to tell the operator, once, what was wrong with the network
// settings the first showing loaded.
constexpr int kReportSettingsMessage = kWmUser + 115;
// Unacknowledged serial-number commands are sent again, this often in all.
constexpr int kSerialNumberAttempts = 5;

QString FriendlyOf(const NameDirectory& names, int nameIndex) {
  return QString::fromStdU16String(names.FriendlyName(nameIndex));
}

std::u16string Wide(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

// "A", "A and B", "A, B and C".
std::u16string Enumerate(const std::vector<std::u16string>& items) {
  std::u16string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? u" and " : u", ";
    text += items[i];
  }
  return text;
}

// How the forget step names an instrument: its friendly name, with the
// serial number when the two differ.
std::u16string Called(const NameDirectory& names, int nameIndex) {
  const std::u16string name = names.FriendlyName(nameIndex);
  const std::u16string serial = names.SerialNumber(nameIndex);
  return name == serial ? name : name + u" (serial number " + serial + u")";
}

}  // namespace

CConnection::CConnection(InstrumentLink& link, PageHost& host)
    : PollingPage(*FindDialogTemplate(kConnectionPage), kPagePollMs, link), host_(host) {}

int CConnection::ItemData(int position) const {
  if (position < 0 || position >= ComboCount(kInstrumentList)) return -1;
  return ComboItemData(kInstrumentList, position);
}

void CConnection::OnShowWindow(bool shown) {
  if (!shown) {
    if (link_.Created && link_.NetworkEnabled) StopPolling();
    CommitSelection();
    return;
  }
  // The first showing loads the network settings into the session.
  if (!link_.Created) {
    NetworkSettings settings = LoadNetworkSettings();
    CreateLink(link_, settings, ReadRelayAccess());
    settingsProblems_ = std::move(settings.problems);
    if (!settingsProblems_.empty()) PostMessage(kReportSettingsMessage);
  }
  link_.BusyLong = 0;
  link_.BusyPoll = 0;
  if (link_.NetworkEnabled) StartPolling();
  if (link_.LinkOpen && link_.CurrentNameIndex != -1) SetText(kInstrumentList, FriendlyOf(link_.Names, link_.CurrentNameIndex).left(kNameTextMax));
}

void CConnection::CommitSelection() {
  if (selectedItem == -1) {
    if (!vanishedChoice_.empty()) SayGone(vanishedChoice_);
    return;
  }
  const QString text = Text(kInstrumentList);
  QString name = text.left(kNameTextMax);
  if (name.isEmpty()) return;
  int entry = ChosenEntry();
  if (entry < 0) return;
  // The item's own text (an instrument listed with where it is) names
  // nothing new.
  if (text != ComboItemText(kInstrumentList, selectedItem)) {
    host_.InstrumentNames().Rename(link_.DeviceList[entry].NameIndex, name.toStdU16String());
  }
  host_.ConnectInstrument(entry);
}

int CConnection::ChosenEntry() {
  int datum = ItemData(selectedItem);
  if (datum < 0 || datum >= static_cast<int>(listedSerials_.size())) return -1;
  const std::u16string& serial = listedSerials_[datum];
  // Two ports may answer with one serial number: the listed entry itself
  // first, then wherever the number is now.
  if (datum < static_cast<int>(link_.DeviceList.size()) &&
      link_.Names.SerialNumber(link_.DeviceList[datum].NameIndex) == serial) {
    return datum;
  }
  int entry = FindDeviceBySerial(link_, serial);
  if (entry == -1) SayGone(serial);
  return entry;
}

void CConnection::SayGone(std::u16string serial) {
  vanishedChoice_.clear();
  CurrentResponder().ShowMessage(u"The instrument with serial number " + serial +
                                 u" is no longer attached. Nothing was changed.");
}

void CConnection::OnCommand(int id, Notify code) {
  if (id == kInstrumentList && code == Notify::SelectionChanged) {
    selectedItem = ComboSelection(kInstrumentList);
    vanishedChoice_.clear();
  }
  if (id == kInstrumentList && code == Notify::DropDown) OnDropDown();
  if (code != Notify::Clicked) return;
  if (id == kConnectButton && selectedItem == -1 && !vanishedChoice_.empty()) SayGone(vanishedChoice_);
  if (id == kConnectButton && selectedItem != -1) host_.SelectTab(0);
  if (id == kSerialNumberButton) WriteSerialNumber();
  if (id == kForgetButton) ForgetChosen();
  if (id == kSetupWifiButton) host_.OpenWifiSetup();  // the button stays hidden
  if (id == kHelpButton) {
    CInfo help(kConnectionHelp, Control(kHelpButton));
    help.DoModal(host_.OwnerWindow());
  }
}

void CConnection::OnMessage(int message, intptr_t, intptr_t) {
  if (message == LinkNotify) OnLinkNotify();
  if (message == PollTick) OnPollTick();
  if (message == kReportPortsMessage && !pendingReport_.empty()) {
    std::u16string report = std::move(pendingReport_);
    pendingReport_.clear();
    CurrentResponder().ShowMessage(report);
  }
  if (message == kWarnDuplicatesMessage && !pendingWarning_.empty()) {
    std::u16string warning = std::move(pendingWarning_);
    pendingWarning_.clear();
    CurrentResponder().ShowMessage(warning, MessageIcon::Warning);
  }
  if (message == kReportSettingsMessage) {
    for (const std::u16string& problem : std::exchange(settingsProblems_, {})) {
      CurrentResponder().ShowMessage(problem, MessageIcon::Warning);
    }
  }
}

// Opening the list disconnects and rebuilds it, so the operator picks from
// what is attached now. The operator is choosing: the refresh connects
// nothing of its own accord.
void CConnection::OnDropDown() {
  if (link_.Scanning) return;  // the search under way fills the list
  host_.ShowConnectionStatus(LoadString(kDisconnectedString));
  RefreshInstrumentList(WhenNoneCurrent::LeaveTheChoice);
  link_.BusyLong = 0;
  if (link_.NetworkMode) StartPolling();
}

CConnection::Search CConnection::ScanAndReport() {
  if (link_.Scanning) return Search::Abandoned;
  std::vector<UnopenedPort> unopened;
  host_.SearchStarted();
  bool listed = ScanInstruments(link_, &unopened);
  bool stopped = link_.StopScan;
  host_.SearchEnded();
  if (stopped) return Search::Abandoned;
  ReportUnopenedPorts(unopened);
  return listed ? Search::Done : Search::NoPortList;
}

namespace {

std::u16string Reason(OpenError error) {
  switch (error) {
    case OpenError::PermissionDenied:
      return u"permission denied; your user must be a member of the \"dialout\" group (see the README)";
    case OpenError::InUse:
      return u"in use by another program";
    default:
      return u"the device refused to open";
  }
}

}  // namespace

// Each port is told once a run, and all of one scan in one message: a
// port that stays unopenable must not bring a box at every rescan.
void CConnection::ReportUnopenedPorts(const std::vector<UnopenedPort>& unopened) {
  std::u16string lines;
  for (const UnopenedPort& port : unopened) {
    if (port.reason == OpenError::NotFound) continue;  // gone meanwhile: its removal follows
    if (!reportedPorts_.insert(port.systemPath).second) continue;
    lines += u"\n" + QString("COM%1 (%2): ").arg(port.port).arg(QString::fromStdString(port.systemPath)).toStdU16String() +
             Reason(port.reason);
  }
  if (lines.empty()) return;
  if (pendingReport_.empty()) {
    pendingReport_ = u"These serial ports could not be opened and were left out of the search for instruments:\n";
    PostMessage(kReportPortsMessage);
  }
  pendingReport_ += lines;
}

// Instruments that report one serial number are each listed with where
// they are, and the operator is warned once a run for each such number.
void CConnection::FillList() {
  listedSerials_.clear();
  for (int j = 0; j < static_cast<int>(link_.DeviceList.size()); ++j) {
    const DeviceEntry& entry = link_.DeviceList[j];
    const std::u16string serial = link_.Names.SerialNumber(entry.NameIndex);
    QString text = FriendlyOf(link_.Names, entry.NameIndex);
    const std::vector<int> same = FindDevicesBySerial(link_, serial);
    if (same.size() > 1) {
      text += " (" + QString::fromStdString(ListedWhere(entry)) + ")";
      if (same.front() == j) WarnOfDuplicates(serial, same);
    }
    ComboAdd(kInstrumentList, text, j);
    listedSerials_.push_back(serial);
  }
}

std::string CConnection::ListedWhere(const DeviceEntry& entry) const {
  if (!entry.IsNetwork || entry.PortOrUnit < 0 || entry.PortOrUnit >= kUnitSlots) return DeviceWhere(link_, entry);
  return "unit " + std::to_string(entry.PortOrUnit + 1) + ", " +
         AddressText(link_.Units[entry.PortOrUnit].PeerAddress.load());
}

void CConnection::WarnOfDuplicates(const std::u16string& serial, const std::vector<int>& entries) {
  if (!warnedSerials_.insert(serial).second) return;
  std::vector<std::u16string> places;
  for (int entry : entries) places.push_back(Wide(DeviceWhere(link_, link_.DeviceList[entry])));
  const std::u16string count = entries.size() == 2 ? u"Two" : QString::number(entries.size()).toStdU16String();
  if (pendingWarning_.empty()) PostMessage(kWarnDuplicatesMessage);
  if (!pendingWarning_.empty()) pendingWarning_ += u"\n";
  pendingWarning_ += count + u" instruments report the serial number " + serial + u": " + Enumerate(places) +
                     u". Check which is which before you connect.";
}

// Forgetting removes the instrument's record from the name file; an
// instrument still attached stays listed under its serial number. The
// instrument in use is disconnected first.
void CConnection::ForgetChosen() {
  const int entry = ChosenEntry();
  if (entry < 0) return;
  NameBook& names = host_.InstrumentNames();
  const int index = link_.DeviceList[entry].NameIndex;
  const std::u16string called = Called(names, index);
  if (!names.Kept(index)) {
    CurrentResponder().ShowMessage(called + u" is not in the name file DevicesDB.str: there is nothing to forget.");
    return;
  }
  const bool inUse = index == link_.CurrentNameIndex;
  std::u16string question = u"Forget the instrument " + called + u"? Its name is removed from DevicesDB.str.";
  if (inUse) question += u" It is disconnected first.";
  if (!CurrentResponder().AskYesNo(question, u"Forget instrument")) return;
  if (inUse) {
    ClosePort(link_);
    link_.NetworkMode = 0;
    host_.ShowDisconnected();
  }
  if (!names.Forget(index)) {
    CurrentResponder().ShowMessage(called + u" was not forgotten: DevicesDB.str could not be saved.");
    return;
  }
  ComboClear(kInstrumentList);
  FillList();
  selectedItem = -1;
  SetText(kInstrumentList, QString());
}

bool CConnection::Rescan() {
  int datum = ItemData(selectedItem);
  std::u16string chosen =
      datum >= 0 && datum < static_cast<int>(listedSerials_.size()) ? listedSerials_[datum] : std::u16string();
  if (ScanAndReport() != Search::Done) return false;
  QString edit = Text(kInstrumentList);
  ComboClear(kInstrumentList);
  SetText(kInstrumentList, edit);
  FillList();
  // A choice that went away and is attached again is no longer to be named
  // as gone.
  if (!vanishedChoice_.empty() && FindDeviceBySerial(link_, vanishedChoice_) != -1) vanishedChoice_.clear();
  selectedItem = -1;
  if (chosen.empty()) return true;
  int entry = FindDeviceBySerial(link_, chosen);
  for (int position = 0; entry != -1 && position < ComboCount(kInstrumentList); ++position) {
    if (ItemData(position) == entry) selectedItem = position;
  }
  if (selectedItem == -1) {
    vanishedChoice_ = chosen;
    SetText(kInstrumentList, QString());
  }
  return true;
}

int CConnection::RefreshInstrumentList(WhenNoneCurrent whenNone) {
  if (link_.Scanning) return ComboCount(kInstrumentList);  // refused: a search runs already
  if (link_.NetworkMode) {
    // A relay exchange still running gets its time to end first. The
    // page's timer runs on: the relay units must go on being kept alive,
    // and nothing polls while the scan below holds BusyLong.
    LongExchange settle(link_);
    WaitIdle(link_);
  }
  if (link_.LinkOpen) {
    ClosePort(link_);
  } else {
    selectedItem = -1;
  }
  vanishedChoice_.clear();
  host_.InstrumentNames().Load();
  namesLoaded_ = true;

  int listed = 0;
  Search search = ScanAndReport();
  if (search == Search::Abandoned) return 0;
  if (search == Search::Done) {
    ComboClear(kInstrumentList);
    QString currentName;
    if (link_.CurrentNameIndex != -1 && FindDeviceBySerial(link_, link_.Names.SerialNumber(link_.CurrentNameIndex)) != -1) {
      currentName = FriendlyOf(link_.Names, link_.CurrentNameIndex);
      SetText(kInstrumentList, currentName);
    }
    FillList();
    int current = -1;
    for (int j = 0; j < static_cast<int>(link_.DeviceList.size()); ++j) {
      QString name = FriendlyOf(link_.Names, link_.DeviceList[j].NameIndex);
      ++listed;
      if (!name.isEmpty() && name == currentName) {
        link_.CurrentNameIndex = link_.DeviceList[j].NameIndex;
        current = j;
      }
    }
    for (int position = 0; current != -1 && position < ComboCount(kInstrumentList); ++position) {
      if (ItemData(position) == current) selectedItem = position;
    }
  }

  if (selectedItem > 0) return listed;
  if (link_.CurrentNameIndex == -1 && listed > 0) {
    if (whenNone == WhenNoneCurrent::LeaveTheChoice) return listed;
    if (whenNone == WhenNoneCurrent::ConnectOnlyOne && listed > 1) return listed;
    SetText(kInstrumentList, ComboItemText(kInstrumentList, 0));
    selectedItem = 0;
    host_.ConnectInstrument(ItemData(0));
    host_.SelectTab(0);
  } else if (listed == 0) {
    link_.CurrentNameIndex = -1;
    selectedItem = -1;
  }
  return listed;
}

// At start several instruments are left to the operator, who chooses from
// the open list on this page; none is connected (or sent anything) first.
void CConnection::OnLinkNotify() {
  int listed = RefreshInstrumentList(WhenNoneCurrent::ConnectOnlyOne);
  if (listed == 1) host_.SelectTab(0);
  if (listed > 1) ShowDropDown(kInstrumentList, true);
  Window()->unsetCursor();
}

// Relay units that came or failed make one rescan; any that come or fail
// while it runs make one more after it, however many they are.
void CConnection::OnPollTick() {
  if (!KeepAliveStep(link_)) return;
  if (!namesLoaded_) return;
  if (link_.NewUnit.exchange(false)) unitScanDue_ = true;
  if (link_.NetFault.exchange(false)) {
    CloseUnit(link_, link_.FailedUnit);
    unitScanDue_ = true;
  }
  if (!unitScanDue_ || link_.Scanning) return;
  unitScanDue_ = false;
  if (ScanAndReport() == Search::Abandoned) return;
  if (link_.DeviceList.size() > 1) {
    ShowDropDown(kInstrumentList, true);
  } else {
    RefreshInstrumentList();
  }
}

void CConnection::WriteSerialNumber() {
  if (link_.NetworkMode) {
    LongOperation settle(*this, LongOperation::Afterwards::StayStopped);
  }
  int entry = ChosenEntry();
  if (entry >= 0) {
    if (!link_.LinkOpen && link_.NetworkMode == 0) host_.ConnectInstrument(entry);
    if (link_.CurrentNameIndex != -1) WriteSerialNumberTo(link_.CurrentNameIndex);
  }
  link_.BusyLong = 0;
  if (link_.NetworkMode) StartPolling();
}

// The instrument is fixed before the dialog opens: a device arrival or
// removal while it is open can close its port or connect another one, and
// the number must then reach no instrument at all.
void CConnection::WriteSerialNumberTo(int target) {
  const std::u16string targetSerial = link_.Names.SerialNumber(target);
  CSerialNumber dialog;
  dialog.serialText = QString::fromStdU16String(targetSerial);
  if (dialog.DoModal(host_.OwnerWindow()) < 0) return;
  // Closed with OK or not, the number in the dialog is written.
  host_.SetEnteredSerial(dialog.serialText);
  if (!StillConnected(target, targetSerial)) {
    CurrentResponder().ShowMessage(u"The instrument " + targetSerial +
                                   u" is no longer connected. The serial number was not written.");
    return;
  }
  if (!SendSerialNumber(dialog.serialText)) return;
  NameRecord* record = host_.InstrumentNames().Record(target);
  if (!record) return;
  std::u16string serial = dialog.serialText.left(kNameTextMax).toStdU16String();
  StoreNameText(record->serial, serial);
  StoreNameText(record->friendly, serial);
  SetText(kInstrumentList, QString::fromStdU16String(serial));
  host_.ShowConnectionStatus(LoadString(kConnectedToString) + serial);
}

bool CConnection::StillConnected(int target, const std::u16string& serial) const {
  if (link_.CurrentNameIndex != target || FindDeviceBySerial(link_, serial) == -1) return false;
  if (link_.NetworkMode == 0) return link_.LinkOpen;
  int u = link_.CurrentUnit;
  return u >= 0 && u < kUnitSlots && link_.Units[u].Connected.load() == 1;
}

// Sends the serial-number command until the instrument acknowledges it; an
// instrument that never does leaves its name record as it was. The
// instrument keeps one byte per character: the text goes as Latin-1, the
// way its replies are read.
bool CConnection::SendSerialNumber(const QString& serial) {
  if (std::u16string problem = SerialNumberProblem(serial); !problem.empty()) {
    CurrentResponder().ShowMessage(problem);
    return false;
  }
  QByteArray text = serial.toLatin1();
  uint8_t frame[kNameTextMax + 4];
  if (BuildSerialNumberWrite(frame, sizeof frame, std::string_view(text.constData(), text.size())) == 0) return false;
  commandText.assign(reinterpret_cast<const char*>(frame));
  LongExchange sending(link_);  // device events wait for the attempts to end
  for (int attempt = 0; attempt < kSerialNumberAttempts; ++attempt) {
    if (SendText(link_, frame, true)) return true;
  }
  CurrentResponder().ShowMessage(u"The instrument did not accept the serial number " + serial.toStdU16String() +
                                 u". It was not changed.");
  return false;
}

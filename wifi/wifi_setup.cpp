#include "wifi/wifi_setup.h"

#include <QLineEdit>
#include <algorithm>
#include <iterator>

#include "pages/info_popup.h"
#include "platform/responder.h"
#include "resources/dialog_templates.h"
#include "store/one_byte_text.h"
#include "wifi/wifi_commands.h"
#include "wifi/wifi_texts.h"

namespace {

const char* const kSecurityTypes[] = {"No security", "WPA", "WEP"};
const char* const kNetworks[] = {"LAN", "Internet"};
// What a list without a valid selection stands for: the entries selected
// when there is no settings file.
constexpr uint8_t kDefaultSecurity = 1;  // WPA
constexpr uint8_t kDefaultNetwork = 0;   // LAN
constexpr uint8_t kNoSecurity = 0;
constexpr uint8_t kLan = 0;

constexpr char16_t kUsbWarning[] = u"You must have a USB connection\nto change Wifi settings.";
constexpr char16_t kNotAccepted[] = u"Wifi settings have not been accepted";
constexpr char kWifiPasswordLabel[] = "Wifi Password";
constexpr char kDnsPasswordLabel[] = "DNS Password";
// Shown in an empty password field whose stored password could not be opened.
constexpr char kKeptPlaceholder[] = "(stored password kept)";

// The "?" buttons and the popups they open.
struct HelpButton {
  int buttonId;
  int popupId;
};
constexpr HelpButton kHelpButtons[] = {
    {kWifiRouterHelpButton, kRouterHelp},
    {kWifiPortHelpButton, kPortHelp},
    {kWifiNetworkHelpButton, kNetworkHelp},
    {kWifiRemoteAccessHelpButton, kRemoteAccessHelp},
};

// Enabled with the Internet; the address field itself also follows the
// enable rules.
constexpr int kRemoteAccessControls[] = {kWifiAddressEdit, kWifiAddressLabel, kWifiRemoteAccessFrame,
                                         kWifiRemoteAccessHelpButton};
// Needed only for a domain name.
constexpr int kDnsControls[] = {kWifiDnsAddressLabel, kWifiDnsAddressEdit, kWifiDnsPasswordLabel,
                                kWifiDnsPasswordEdit};

// The settings file and the Wi-Fi commands know only 1 as "on" (the session
// reads the file the same way).
uint8_t Flag(int value) { return value == 1 ? 1 : 0; }

QString FileText(const std::string& line) { return QString::fromStdU16String(WideText(line)); }
std::string OneByte(const QString& text) { return OneByteText(text.toStdU16String()); }

}  // namespace

CWifiSetup::CWifiSetup(InstrumentLink& link) : Dialog(*FindDialogTemplate(kWifiSetupDialog)), link_(link) {
  BindText(kWifiSsidEdit, &ssidText);
  BindText(kWifiPasswordEdit, &wifiPasswordText);
  BindText(kWifiPortEdit, &portText);
  BindText(kWifiAddressEdit, &addressText);
  BindText(kWifiDnsAddressEdit, &dnsAddressText);
  BindText(kWifiDnsPasswordEdit, &dnsPasswordText);
}

void CWifiSetup::OnInitDialog() {
  for (const char* text : kSecurityTypes) ComboAdd(kWifiSecurityCombo, text);
  for (const char* text : kNetworks) ComboAdd(kWifiNetworkCombo, text);

  problems_ = ReadWifiSettings(read_);
  const WifiSettings& file = read_;
  wifiEnabled = Flag(file.enabled);
  securityType = static_cast<uint8_t>(file.security);
  networkType = static_cast<uint8_t>(file.network);
  addressIsName = Flag(file.addressIsName);
  ssidText = FileText(file.ssid);
  wifiPasswordText = FileText(file.wifiPassword);
  portText = FileText(file.port);
  addressText = FileText(file.remoteAddress);
  dnsAddressText = FileText(file.dnsAddress);
  dnsPasswordText = FileText(file.dnsPassword);

  // A digit beyond a list shows as no selection.
  auto select = [this](int comboId, int index) {
    SetComboSelection(comboId, index < ComboCount(comboId) ? index : -1);
  };
  SetChecked(kWifiEnableCheck, wifiEnabled == 1);
  select(kWifiSecurityCombo, securityType);
  select(kWifiNetworkCombo, networkType);
  MembersToControls();
  shownWifiPassword_ = Text(kWifiPasswordEdit);
  shownDnsPassword_ = Text(kWifiDnsPasswordEdit);

  EnableRules();
  // The password and the remote-access fields follow the lists alone here,
  // whatever "Enable Wifi" says.
  securityType = Selection(kWifiSecurityCombo, kDefaultSecurity);
  EnableControl(kWifiPasswordEdit, securityType != kNoSecurity);
  EnableRemoteAccess(Selection(kWifiNetworkCombo, kDefaultNetwork) != kLan);
  AddressCheck();
  TellReadProblems();
}

void CWifiSetup::TellReadProblems() {
  std::u16string text = problems_.file;
  const std::pair<int, const std::u16string*> passwords[] = {{kWifiPasswordEdit, &problems_.wifiPassword},
                                                             {kWifiDnsPasswordEdit, &problems_.dnsPassword}};
  for (const auto& [id, why] : passwords) {
    if (why->empty()) continue;
    const char* label = id == kWifiPasswordEdit ? kWifiPasswordLabel : kDnsPasswordLabel;
    if (!text.empty()) text += u"\n\n";
    text += QString("The stored %1 cannot be opened: %2. It is kept as stored unless you type a new one.")
                .arg(label, QString::fromStdU16String(*why))
                .toStdU16String();
    if (auto* field = qobject_cast<QLineEdit*>(Control(id))) field->setPlaceholderText(kKeptPlaceholder);
  }
  if (!text.empty()) CurrentResponder().ShowMessage(text, MessageIcon::Warning);
}

std::optional<std::string> CWifiSetup::KeptLine(const QString& field, const QString& shown,
                                                const std::optional<std::string>& stored) const {
  return field == shown ? stored : std::nullopt;
}

std::u16string CWifiSetup::UnopenedPasswordsToSend() const {
  const bool dnsSent = networkType != kLan && addressIsName == 1;
  QStringList labels;
  const bool wifiSent = securityType != kNoSecurity;
  if (wifiSent && !problems_.wifiPassword.empty() && wifiPasswordText.isEmpty()) labels << kWifiPasswordLabel;
  if (dnsSent && !problems_.dnsPassword.empty() && dnsPasswordText.isEmpty()) labels << kDnsPasswordLabel;
  return labels.join(" and ").toStdU16String();
}

uint8_t CWifiSetup::Selection(int comboId, uint8_t fallback) const {
  const int index = ComboSelection(comboId);
  return index >= 0 && index < ComboCount(comboId) ? static_cast<uint8_t>(index) : fallback;
}

void CWifiSetup::EnableRemoteAccess(bool enable) {
  for (int id : kRemoteAccessControls) EnableControl(id, enable);
}

void CWifiSetup::EnableRules() {
  wifiEnabled = IsChecked(kWifiEnableCheck) ? 1 : 0;
  securityType = Selection(kWifiSecurityCombo, kDefaultSecurity);
  networkType = Selection(kWifiNetworkCombo, kDefaultNetwork);
  const bool enabled = wifiEnabled == 1;
  for (int id : {kWifiSsidEdit, kWifiPortEdit, kWifiSecurityCombo, kWifiNetworkCombo}) EnableControl(id, enabled);
  EnableControl(kWifiPasswordEdit, enabled && securityType != kNoSecurity);
  EnableControl(kWifiAddressEdit, enabled && networkType != kLan);
}

// The DNS details matter only for a domain name. Network access is judged by
// the session, not by the box, so an unsaved tick changes nothing here.
void CWifiSetup::AddressCheck() {
  wifiEnabled = static_cast<uint8_t>(link_.NetworkEnabled);
  securityType = Selection(kWifiSecurityCombo, kDefaultSecurity);
  networkType = Selection(kWifiNetworkCombo, kDefaultNetwork);
  ControlsToMembers();
  if (wifiEnabled == 0 || networkType == kLan) return;
  const std::optional<Ipv4Bytes> bytes = DottedAddress(addressText.toStdString());
  if (bytes) addressBytes = *bytes;
  for (int id : kDnsControls) EnableControl(id, !bytes);
}

void CWifiSetup::OnCommand(int id, Notify code) {
  if (id == kWifiSecurityCombo && code == Notify::SelectionChanged) {
    securityType = Selection(kWifiSecurityCombo, kDefaultSecurity);
    EnableControl(kWifiPasswordEdit, securityType != kNoSecurity);
    return;
  }
  if (id == kWifiNetworkCombo && code == Notify::SelectionChanged) {
    EnableRemoteAccess(Selection(kWifiNetworkCombo, kDefaultNetwork) != kLan);
    return;
  }
  if (code != Notify::Clicked) return;
  if (id == kWifiEnableCheck) return EnableRules();
  if (id == kWifiSaveExitButton) {
    if (Save()) EndDialog(kCancelResult);
    return;
  }
  for (const HelpButton& help : kHelpButtons) {
    if (id == help.buttonId) ShowHelp(help.popupId);
  }
}

void CWifiSetup::OnFocus(int id, bool gained) {
  if (id == kWifiAddressEdit && !gained) AddressCheck();
}

void CWifiSetup::OnOk() {
  if (Save()) Apply();
}

void CWifiSetup::ShowHelp(int popupId) {
  CInfo help(popupId);
  help.DoModal(Window());
}

// Nothing is written unless every text can be kept as it was typed: the file
// holds one byte per character, and a text changed on the way would be sent
// to the instrument changed as well.
bool CWifiSetup::Save() {
  ControlsToMembers();
  wifiEnabled = IsChecked(kWifiEnableCheck) ? 1 : 0;
  securityType = Selection(kWifiSecurityCombo, kDefaultSecurity);
  networkType = Selection(kWifiNetworkCombo, kDefaultNetwork);

  const std::pair<const char*, const QString*> fields[] = {
      {"Wifi SSID", &ssidText},      {kWifiPasswordLabel, &wifiPasswordText}, {"Port Number", &portText},
      {"IP Address", &addressText}, {"DNS address", &dnsAddressText},        {kDnsPasswordLabel, &dnsPasswordText},
  };
  std::u16string problem;
  for (const auto& [label, text] : fields) {
    if (problem.empty()) problem = WifiTextProblem(label, *text);
  }
  if (problem.empty()) problem = PortProblem("Port Number", portText);
  if (!problem.empty()) {
    CurrentResponder().ShowMessage(problem, MessageIcon::Warning);
    return false;
  }

  WifiSettings settings;
  settings.enabled = wifiEnabled;
  settings.security = securityType;
  settings.network = networkType;
  settings.addressIsName = addressIsName;  // as the last Apply left it
  settings.ssid = OneByte(ssidText);
  settings.wifiPassword = OneByte(wifiPasswordText);
  settings.port = OneByte(portText);
  settings.remoteAddress = OneByte(addressText);
  settings.dnsAddress = OneByte(dnsAddressText);
  settings.dnsPassword = OneByte(dnsPasswordText);
  settings.storedWifiPassword = KeptLine(wifiPasswordText, shownWifiPassword_, read_.storedWifiPassword);
  settings.storedDnsPassword = KeptLine(dnsPasswordText, shownDnsPassword_, read_.storedDnsPassword);
  if (!SaveWifiSettings(settings)) return false;  // the store has said why
  // The session's other network values are read at the next start.
  link_.NetworkEnabled = wifiEnabled;
  return true;
}

// An address with a 0 or 13 in it cannot go as four raw bytes (see
// TravelsAsBytes); it goes as its dotted text, the way a domain name goes,
// and the instrument resolves that text to the address itself.
void CWifiSetup::PrepareAddress() {
  if (wifiEnabled == 1 && networkType != kLan) {
    const std::optional<Ipv4Bytes> bytes = DottedAddress(addressText.toStdString());
    if (bytes) {
      addressBytes = *bytes;
      addressIsName = 0;
    } else {
      hostName = OneByte(addressText);
      addressIsName = 1;
    }
  }
  if (networkType != kLan && addressIsName == 0 && !TravelsAsBytes(addressBytes)) {
    hostName = DottedText(addressBytes);
    addressIsName = 1;
  }
}

void CWifiSetup::Apply() {
  if (link_.NetworkEnabled == 1 && !link_.LinkOpen) {
    CurrentResponder().ShowMessage(kUsbWarning, MessageIcon::Warning);
    return;  // the file is saved; the dialog stays open
  }
  PrepareAddress();
  // An empty password in place of one that could not be opened would cut
  // the relay unit off its router.
  if (const std::u16string labels = UnopenedPasswordsToSend(); !labels.empty()) {
    CurrentResponder().ShowMessage(u"The stored " + labels +
                                       u" could not be opened, so nothing was sent to the instrument: type the "
                                       u"password again to send it. The file is saved.",
                                   MessageIcon::Warning);
    return;  // the dialog stays open
  }
  WifiCommandValues values;
  values.wifiEnabled = wifiEnabled;
  values.securityType = securityType;
  values.networkType = networkType;
  values.addressIsName = addressIsName;
  values.ssid = OneByte(ssidText);
  values.wifiPassword = OneByte(wifiPasswordText);
  values.port = OneByte(portText);
  values.address = addressIsName == 1 ? hostName : std::string(addressBytes.begin(), addressBytes.end());
  values.dnsAddress = OneByte(dnsAddressText);
  values.dnsPassword = OneByte(dnsPasswordText);
  if (!SendWifiCommands(link_, WifiCommandFrames(values))) {
    CurrentResponder().ShowMessage(kNotAccepted, MessageIcon::Error);
  }
  EndDialog(kOkResult);
}

#pragma once
// "Wifi Setup": the settings with which the Wavix relay unit at an instrument
// joins the router, the port pair between the tool and the relay units, and
// how they are reached (local network, or the Internet through a fixed
// address or a domain name with DNS details). Both save buttons write
// "WifiSettings.txt" and switch network access; "Save && Apply" also writes
// the settings into the instrument connected over USB.

#include <QString>
#include <cstdint>
#include <string>

#include "link/instrument_link.h"
#include "platform/dialog.h"
#include "resources/ids/wifi_setup_ids.h"
#include "store/wifi_settings.h"
#include "wifi/wifi_address.h"

class CWifiSetup : public Dialog {
 public:
  explicit CWifiSetup(InstrumentLink& link);

  // Bound to the edit fields.
  QString ssidText;          // kWifiSsidEdit
  QString wifiPasswordText;  // kWifiPasswordEdit
  QString portText;          // kWifiPortEdit
  QString addressText;       // kWifiAddressEdit
  QString dnsAddressText;    // kWifiDnsAddressEdit
  QString dnsPasswordText;   // kWifiDnsPasswordEdit

  uint8_t wifiEnabled = 0;    // "Enable Wifi": network access on
  uint8_t securityType = 0;   // 0 none, 1 WPA, 2 WEP
  uint8_t networkType = 0;    // 0 LAN, 1 Internet
  uint8_t addressIsName = 0;  // the remote address is a domain name
  Ipv4Bytes addressBytes{};   // for the address command, network order
  std::string hostName;       // for the address command, one byte per character

 protected:
  void OnInitDialog() override;  // Start
  void OnCommand(int id, Notify code) override;
  void OnFocus(int id, bool gained) override;
  void OnOk() override;  // "Save && Apply", also Enter

 private:
  void EnableRules();
  void AddressCheck();
  // The selection of a list; a list without a valid selection counts as its
  // default entry.
  uint8_t Selection(int comboId, uint8_t fallback) const;
  void EnableRemoteAccess(bool enable);
  // False, with the reason shown, when nothing was saved.
  bool Save();
  void Apply();
  void PrepareAddress();
  void ShowHelp(int popupId);
  // Says which stored passwords could not be opened, and marks their fields.
  void TellReadProblems();
  // A stored password line is written back as it is while its field still
  // shows what the dialog opened it with.
  std::optional<std::string> KeptLine(const QString& field, const QString& shown,
                                      const std::optional<std::string>& stored) const;
  // The labels of the passwords about to be sent that could not be opened
  // (their fields are empty); empty when there are none.
  std::u16string UnopenedPasswordsToSend() const;

  InstrumentLink& link_;
  WifiSettings read_;          // as read at Start
  WifiReadProblems problems_;  // found then
  QString shownWifiPassword_;  // what the password fields showed then
  QString shownDnsPassword_;
};

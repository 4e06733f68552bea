// The Wi-Fi setup dialog.

#include "resources/dialog_templates.h"
#include "resources/ids/wifi_setup_ids.h"
#include "resources/template_sets.h"

using enum ControlKind;
using namespace style;

namespace {

inline constexpr uint32_t kField = kTabStop;
inline constexpr uint32_t kList = kDropDownList | kTabStop;
inline constexpr uint32_t kHelpButtonStyle = kTabStop;
// The remote address is a dotted IPv4 address or a domain name; a name goes
// to the instrument whole, up to the longest text a Wi-Fi command carries.
inline constexpr int kHostNameMax = 64;

}  // namespace

std::span<const DialogTemplate> WifiTemplates() {
  static const DialogTemplate templates[] = {
      // Wi-Fi setup: the relay unit's access to the router, the port pair,
      // and remote access by fixed address or domain name with DNS details.
      // Labels at x 14, fields at x 68, the "?" buttons in one column at the
      // right, rows 20 DU apart.
      {kWifiSetupDialog, DialogKind::Popup, u"Wifi Setup", 205, 278, u"MS Shell Dlg", 8,
       {
           {kWifiEnableCheck, CheckBox, u"Enable Wifi", 7, 8, 60, 10, kLeftText | kTabStop},
           {-1, GroupBox, u"Wavix - Access to Router", 7, 26, 191, 74},
           {kWifiRouterHelpButton, PushButton, u"?", 181, 41, 10, 10, kHelpButtonStyle},
           {-1, Static, u"Wifi SSID", 14, 42, 52, 8},
           {kWifiSsidEdit, Edit, u"", 68, 40, 108, 12, kField, 32},
           {-1, Static, u"Security Type", 14, 62, 52, 8},
           {kWifiSecurityCombo, ComboBox, u"", 68, 60, 108, 48, kList},
           {-1, Static, u"Wifi Password", 14, 82, 52, 8},
           {kWifiPasswordEdit, Edit, u"", 68, 80, 108, 12, kField | kPassword, 63},
           {-1, Static, u"Port Number", 14, 112, 52, 8},
           {kWifiPortHelpButton, PushButton, u"?", 181, 111, 10, 10, kHelpButtonStyle},
           {kWifiPortEdit, Edit, u"", 68, 110, 40, 12, kField, 5},
           {-1, Static, u"Network", 14, 132, 52, 8},
           {kWifiNetworkHelpButton, PushButton, u"?", 181, 131, 10, 10, kHelpButtonStyle},
           {kWifiNetworkCombo, ComboBox, u"", 68, 130, 108, 40, kList},
           {kWifiRemoteAccessFrame, GroupBox, u"Remote access to controller", 7, 152, 191, 74},
           {kWifiRemoteAccessHelpButton, PushButton, u"?", 181, 167, 10, 10, kHelpButtonStyle},
           {kWifiAddressLabel, Static, u"IP Address", 14, 168, 52, 8},
           {kWifiAddressEdit, Edit, u"", 68, 166, 108, 12, kField, kHostNameMax},
           {kWifiDnsAddressLabel, Static, u"DNS address", 14, 188, 52, 8, kDisabled},
           {kWifiDnsAddressEdit, Edit, u"", 68, 186, 108, 12, kField | kDisabled, 64},
           {kWifiDnsPasswordLabel, Static, u"DNS Password", 14, 208, 52, 8, kDisabled},
           {kWifiDnsPasswordEdit, Edit, u"", 68, 206, 108, 12, kField | kPassword | kDisabled, 32},
           {kWifiSaveApplyButton, PushButton, u"Save && Apply", 46, 250, 50, 14, kDefault | kTabStop},
           {kWifiSaveExitButton, PushButton, u"Save && Exit", 108, 250, 50, 14, kTabStop},
       }},
  };
  return templates;
}

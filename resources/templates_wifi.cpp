// The Wi-Fi setup dialog.

#include "resources/dialog_templates.h"
#include "resources/template_sets.h"

using enum ControlKind;
using namespace style;

namespace {

inline constexpr uint32_t kField = kTabStop;
inline constexpr uint32_t kList = kDropDownList | kTabStop;
inline constexpr uint32_t kHelpButton = kTabStop;

}  // namespace

std::span<const DialogTemplate> WifiTemplates() {
  static const DialogTemplate templates[] = {
      // Wi-Fi setup: the relay unit's access to the router, the port pair,
      // and remote access by fixed address or domain name with DNS details.
      // Labels at x 14, fields at x 68, the "?" buttons in one column at the
      // right, rows 20 DU apart.
      {kWifiSetupDialog, DialogKind::Popup, u"Wifi Setup", 205, 278, u"MS Shell Dlg", 8,
       {
           {1065, CheckBox, u"Enable Wifi", 7, 8, 60, 10, kLeftText | kTabStop},
           {-1, GroupBox, u"Wavix - Access to Router", 7, 26, 191, 74},
           {1056, PushButton, u"?", 181, 41, 10, 10, kHelpButton},
           {-1, Static, u"Wifi SSID", 14, 42, 52, 8},
           {1062, Edit, u"", 68, 40, 108, 12, kField, 32},
           {-1, Static, u"Security Type", 14, 62, 52, 8},
           {1064, ComboBox, u"", 68, 60, 108, 48, kList},
           {-1, Static, u"Wifi Password", 14, 82, 52, 8},
           {1063, Edit, u"", 68, 80, 108, 12, kField | kPassword, 63},
           {-1, Static, u"Port Number", 14, 112, 52, 8},
           {1057, PushButton, u"?", 181, 111, 10, 10, kHelpButton},
           {1067, Edit, u"", 68, 110, 40, 12, kField, 5},
           {-1, Static, u"Network", 14, 132, 52, 8},
           {1059, PushButton, u"?", 181, 131, 10, 10, kHelpButton},
           {1069, ComboBox, u"", 68, 130, 108, 40, kList},
           {1074, GroupBox, u"Remote access to controller", 7, 152, 191, 74},
           {1061, PushButton, u"?", 181, 167, 10, 10, kHelpButton},
           {1075, Static, u"IP Address", 14, 168, 52, 8},
           {1068, Edit, u"", 68, 166, 108, 12, kField, 15},
           {1072, Static, u"DNS address", 14, 188, 52, 8, kDisabled},
           {1070, Edit, u"", 68, 186, 108, 12, kField | kDisabled, 64},
           {1073, Static, u"DNS Password", 14, 208, 52, 8, kDisabled},
           {1071, Edit, u"", 68, 206, 108, 12, kField | kPassword | kDisabled, 32},
           {1, PushButton, u"Save && Apply", 46, 250, 50, 14, kDefault | kTabStop},
           {1076, PushButton, u"Save && Exit", 108, 250, 50, 14, kTabStop},
       }},
  };
  return templates;
}

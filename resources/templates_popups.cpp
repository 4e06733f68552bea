// The serial-number dialog and the help popups opened by the "?" buttons.

#include "resources/dialog_templates.h"
#include "resources/ids/serial_number_ids.h"
#include "resources/template_sets.h"

using enum ControlKind;
using namespace style;

std::span<const DialogTemplate> PopupTemplates() {
  static const DialogTemplate templates[] = {
      // Serial number to write into the connected instrument.
      {kSerialNumberDialog, DialogKind::Popup, u"Serial Number", 99, 85, u"MS Sans Serif", 8,
       {
           {kSerialOkButton, PushButton, u"OK", 25, 55, 50, 14, kDefault | kTabStop},
           {kSerialEdit, Edit, u"", 21, 26, 58, 14, kTabStop},
       }},

      // Help popups: bare windows of wrapped text that close on a click.
      // Friendly names, from the Connection page.
      {kConnectionHelp, DialogKind::Popup, u"", 122, 46, u"MS Shell Dlg", 8,
       {
           {-1, Static,
            u"If you wish to create a 'friendly name' for the instrument, select the instrument "
            u"and type up to 20 characters in the edit box.",
            7, 7, 106, 33, kMultiline},
       },
       kNoFrame},

      // The Wi-Fi setup's router fields.
      {kRouterHelp, DialogKind::Popup, u"", 122, 46, u"MS Shell Dlg", 8,
       {
           {-1, Static,
            u"Enter access details for the router that is used by the Wavix unit to access the "
            u"network",
            7, 7, 106, 33, kMultiline},
       },
       kNoFrame},

      // The port pair.
      {kPortHelp, DialogKind::Popup, u"", 149, 75, u"MS Shell Dlg", 8,
       {
           {-1, Static,
            u"Use a port number in the range 49152 to 65534.  The application will use the "
            u"specified port and the next consecutive port number (e.g. 50111 and 50112).  There "
            u"is no need to change from the default value unless a port conflict is indicated.",
            7, 7, 133, 62, kMultiline},
       },
       kNoFrame},

      // LAN or Internet.
      {kNetworkHelp, DialogKind::Popup, u"", 149, 57, u"MS Shell Dlg", 8,
       {
           {-1, Static,
            u"Choose between LAN (internal network) and Internet.  If the internet is used then a "
            u"static IP address or domain name of the router connecting the controller to the "
            u"internet must also be supplied.",
            7, 7, 133, 44, kMultiline},
       },
       kNoFrame},

      // Remote access: fixed address or domain name, DNS, port forwarding.
      {kRemoteAccessHelp, DialogKind::Popup, u"", 162, 161, u"MS Shell Dlg", 8,
       {
           {-1, Static,
            u"A static IP address or domain name for the router connecting the controller to the "
            u"internet must be specified.",
            7, 7, 146, 26, kMultiline},
           {-1, Static,
            u"If a domain name is used, as a dynamic (non-static) IP address requires, the "
            u"address of a domain name lookup service (e.g. update.dns.example) must also be "
            u"specified, along with its associated password.",
            7, 35, 146, 43, kMultiline},
           {-1, Static,
            u"It is necessary to configure both the controller's router and the Wavix's router to "
            u"allow 'Port Forwarding'.  The port chosen (default 50111) and the next consecutive "
            u"port (default 50112) should be forwarded to Wavix units and to the controller.",
            7, 79, 146, 51, kMultiline},
           {-1, Static,
            u"Consult the router manual(s) for instructions on how to carry out 'Port "
            u"Forwarding'.",
            7, 133, 146, 21, kMultiline},
       },
       kNoFrame},
  };
  return templates;
}

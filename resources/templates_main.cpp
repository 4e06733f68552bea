// The main window and the About box.

#include "resources/dialog_templates.h"
#include "resources/ids/about_box_ids.h"
#include "resources/ids/main_window_ids.h"
#include "resources/template_sets.h"

using enum ControlKind;
using namespace style;

std::span<const DialogTemplate> MainWindowTemplates() {
  static const DialogTemplate templates[] = {
      // Main window: status line and the tab strip that hosts the five pages.
      // The caption is replaced by string 124 at initialisation. The status
      // line spans the strip: what a page says there is longer than the
      // connection status.
      {kMainDialog, DialogKind::Popup, u"Corvane Electronics - Kessor USB Interface", 285, 194,
       u"MS Sans Serif", 14,
       {
           {kStatusLine, Static, u"", 13, 7, 256, 8},
           {kTabStrip, TabControl, u"", 15, 17, 254, 170, kTabStop},
           {kCloseButton, PushButton, u"Close", 240, 7, 28, 9, kHidden | kTabStop},
       }},

      // About box: icon, product line, version and rights notice. The caption,
      // the product line and the rights notice are set from the string table
      // when it opens.
      {kAboutDialog, DialogKind::Popup, u"About Kessor USB", 235, 61, u"MS Sans Serif", 8,
       {
           {kAboutIcon, Icon, u"145", 11, 15, 20, 20},
           {kProductLine, Static, u"Kessor USB Interface", 52, 10, 119, 8, kNoPrefix},
           {kVersionLine, Static, u"Version 1.2 ", 52, 24, 119, 8, kNoPrefix},
           {kRightsNotice, Static, u"\u00A9 2026 Corvane Electronics", 52, 38, 130, 8},
           {kAboutOkButton, PushButton, u"OK", 178, 7, 50, 14, kDefault | kTabStop},
       }},
  };
  return templates;
}

// Texts that must be exactly as the program shows them: trailing blanks,
// line breaks and mnemonics included.

#include <gtest/gtest.h>

#include <string>

#include "resources/dialog_templates.h"
#include "resources/ids/about_box_ids.h"
#include "resources/ids/batch_page_ids.h"
#include "resources/ids/connection_page_ids.h"
#include "resources/ids/input_page_ids.h"
#include "resources/ids/rate_page_ids.h"
#include "resources/ids/wifi_setup_ids.h"
#include "resources/strings.h"

namespace {

// Makes text printable for failure messages and plays no part in the comparisons. Each UTF-16 unit
// from 0x80 up becomes '?', so a surrogate pair prints as two.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t ch : s) out += ch < 0x80 ? char(ch) : '?';
  return out;
}

TEST(StringTable, TextsAreExact) {
  // The blank at the end of 104 and 124 is part of the text, so a trimmed string fails.
  const std::pair<int, std::u16string> kStrings[] = {
      {101, u"&About Kessor USB..."},
      {103, u"Disconnected"},
      {104, u"Connected to "},
      {124, u"Corvane Electronics - Kessor USB Interface "},
      {126, u"Kessor USB Interface"},
      {102, u"Run"},
      {117, u"Batch"},
      {118, u"Rate"},
      {119, u"Input"},
      {111, u"Connection"},
      {112, u"Are you sure that you want to reset the Total Count?"},
      {113, u"Reset"},
      {120, u"Unlock"},
      {121, u"Lock"},
      {123, u"Brantwell Flowmeters - Orvik USB Interface"},
      {125, u"&About Orvik USB..."},
  };
  for (const auto& [id, text] : kStrings) {
    EXPECT_EQ(LoadString(id), text) << "string " << id << " reads \"" << Utf8(LoadString(id)) << '"';
  }
}

TEST(StringTable, RightsNoticesNameTheirOwnFirm) {
  // find() returns npos when the name is absent. Only the firm's name is pinned; the rest of the
  // notice may change.
  EXPECT_NE(LoadString(128).find(u"Corvane Electronics"), std::u16string::npos);
  EXPECT_NE(LoadString(129).find(u"Brantwell Flowmeters"), std::u16string::npos);
}

TEST(StringTable, UnknownIdGivesEmptyText) {
  // An id without an entry, even one between used numbers like 105, gives empty text, so callers
  // get a string they can use.
  EXPECT_EQ(LoadString(0), u"");
  EXPECT_EQ(LoadString(105), u"");
}

TEST(DialogTexts, TextsAreExact) {
  struct Case {
    int dialog;
    int control;
    std::u16string text;
  };
  // The product line and rights notice are compared with the string table, which keeps the two
  // sources in step; the wording of 126 itself is pinned in the StringTable test. In control texts
  // a single & marks the mnemonic and && shows one ampersand.
  const Case kTexts[] = {
      {kAboutDialog, kVersionLine, u"Version 1.2 "},
      {kAboutDialog, kProductLine, LoadString(126)},
      {kAboutDialog, kRightsNotice, LoadString(128)},
      {kConnectionPage, kSerialNumberButton, u"S.N&o."},
      {kBatchPage, kBatchCtrlLockText, u"Control not enabled. \nConnect Ctrl to 0V to unlock."},
      {kRatePage, kRateSetModeLockText, u"Set mode is active on display. \nExit on display to unlock"},
      {kInputPage, kInputRunningLockText, u"Batch in progress. \nEnd or reset batch to unlock."},
      {kRatePage, kRateOutput0To5VRadio, u"0 - 5V"},
      {kWifiSetupDialog, kWifiSaveApplyButton, u"Save && Apply"},
      {kWifiSetupDialog, kWifiSaveExitButton, u"Save && Exit"},
  };
  for (const auto& c : kTexts) {
    const DialogTemplate* d = FindDialogTemplate(c.dialog);
    ASSERT_NE(d, nullptr) << "dialog " << c.dialog;
    const ControlTemplate* found = nullptr;
    for (const auto& control : d->controls) {
      // Keeps the last match, which is the only one as long as named ids are unique within a
      // dialog.
      if (control.id == c.control) found = &control;
    }
    ASSERT_NE(found, nullptr) << "dialog " << c.dialog << " control " << c.control;
    // Building a std::u16string makes this a comparison of characters, line breaks and blanks
    // included.
    EXPECT_EQ(std::u16string(found->text), c.text)
        << "dialog " << c.dialog << " control " << c.control << " reads \"" << Utf8(found->text)
        << '"';
  }
}

}  // namespace

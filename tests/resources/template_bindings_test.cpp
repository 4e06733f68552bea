// Every id that a page or dialog binds names a control of its own template,
// of a kind the binding can exchange its member with. The objects are the
// program's own, built as the program builds them (the pages by the main
// window that owns the session); their windows are not created.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/about_box.h"
#include "app/main_window.h"
#include "pages/serial_number_dialog.h"
#include "resources/dialog_templates.h"
#include "wifi/wifi_setup.h"

namespace {

const ControlTemplate* FindControl(const DialogTemplate& d, int id) {
  for (const auto& c : d.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// The control kinds each binding exchanges its member with.
std::set<ControlKind> KindsFor(BindKind kind) {
  switch (kind) {
    case BindKind::Text: return {ControlKind::Edit, ControlKind::Static, ControlKind::ComboBox};
    case BindKind::Radio: return {ControlKind::RadioButton};
    case BindKind::Check: return {ControlKind::CheckBox};
    case BindKind::Track: return {ControlKind::Trackbar};
  }
  return {};
}

const char* Name(BindKind kind) {
  switch (kind) {
    case BindKind::Text: return "text";
    case BindKind::Radio: return "radio";
    case BindKind::Check: return "check";
    case BindKind::Track: return "track";
  }
  return "?";
}

// The framework names a radio group by its first button: one with the group
// flag, or one after a control that is not a radio button. A binding to a
// later button of the group would exchange nothing.
bool BeginsRadioGroup(const DialogTemplate& d, int id) {
  for (size_t i = 0; i < d.controls.size(); ++i) {
    if (d.controls[i].id != id) continue;
    return (d.controls[i].styles & style::kGroup) || i == 0 || d.controls[i - 1].kind != ControlKind::RadioButton;
  }
  return false;
}

void ExpectBindingsFitTemplate(const Dialog& dialog, int templateId) {
  ASSERT_EQ(dialog.TemplateId(), templateId);
  const DialogTemplate* t = FindDialogTemplate(templateId);
  ASSERT_NE(t, nullptr);
  for (auto [id, kind] : dialog.Bindings()) {
    const ControlTemplate* c = FindControl(*t, id);
    if (!c) {
      ADD_FAILURE() << Name(kind) << " binding to control " << id << ", which template " << templateId << " lacks";
      continue;
    }
    EXPECT_TRUE(KindsFor(kind).count(c->kind))
        << Name(kind) << " binding to control " << id << " of kind " << static_cast<int>(c->kind);
    if (kind == BindKind::Radio) {
      EXPECT_TRUE(BeginsRadioGroup(*t, id)) << "radio binding to control " << id << ", not the first of its group";
    }
  }
}

TEST(TemplateBindings, EveryBoundIdIsInItsTemplateWithAKindThatFits) {
  CTavlinkDlg window;
  CSerialNumber serialNumber;
  CAboutDlg about;
  CWifiSetup wifiSetup(window.link);
  struct Case {
    const char* name;
    const Dialog& dialog;
    int templateId;
  };
  const Case kDialogs[] = {
      {"main window", window, kMainDialog},
      {"Run page", window.tabHost.runPage, kRunPage},
      {"Batch page", window.tabHost.batchPage, kBatchPage},
      {"Rate page", window.tabHost.ratePage, kRatePage},
      {"Input page", window.tabHost.inputPage, kInputPage},
      {"Connection page", window.tabHost.connectionPage, kConnectionPage},
      {"serial-number dialog", serialNumber, kSerialNumberDialog},
      {"About box", about, kAboutDialog},
      {"Wi-Fi setup", wifiSetup, kWifiSetupDialog},
  };
  for (const Case& c : kDialogs) {
    SCOPED_TRACE(c.name);
    ExpectBindingsFitTemplate(c.dialog, c.templateId);
  }
}

}  // namespace

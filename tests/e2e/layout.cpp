/*
 * Builds the main window in the constructor and any other dialog on first request, shows each off
 * screen, and measures positions on the resulting widgets. Built keeps the dialogs by template
 * number, so later queries measure the same instance. OnPage moves a page's own coordinates by the
 * corner of the tab strip's display area, which the constructor takes after inserting the tabs and
 * laying out the window.
 */
#include "tests/e2e/layout.h"

#include <QTabBar>
#include <QWidget>
#include <stdexcept>

#include "platform/dialog.h"
#include "resources/dialog_templates.h"
#include "resources/ids/main_window_ids.h"
#include "resources/strings.h"

namespace {

// The string-table captions of the tabs, in strip order.
constexpr int kTabCaptions[] = {102, 117, 118, 119, 111};

// Lays a window out as on screen (resize and show events run) without
// mapping it, so that it covers nothing of the program's windows.
void LayOut(Dialog& dialog) {
  dialog.Window()->setAttribute(Qt::WA_DontShowOnScreen);
  dialog.Window()->show();
}

}  // namespace

Layout::Layout() {
  const DialogTemplate* main = FindDialogTemplate(kMainDialog);
  if (!main) throw std::logic_error("no main window template");
  main_ = std::make_unique<Dialog>(*main);
  main_->Create(nullptr);
  int index = 0;
  for (int caption : kTabCaptions) main_->TabInsert(kTabStrip, index++, QString::fromStdU16String(LoadString(caption)));
  LayOut(*main_);
  pageOrigin_ = main_->TabDisplayArea(kTabStrip, main_->ControlRect(kTabStrip)).topLeft();
}

// Defined here because the header only declares Dialog, and unique_ptr needs the whole type to
// delete one.
Layout::~Layout() = default;

Dialog& Layout::Built(int dialogTemplate) {
  // A new number gets a null entry at once; if the template lookup then throws, the entry stays
  // null and the next call looks again.
  std::unique_ptr<Dialog>& dialog = dialogs_[dialogTemplate];
  if (!dialog) {
    const DialogTemplate* t = FindDialogTemplate(dialogTemplate);
    if (!t) throw std::logic_error("no such dialog template");
    dialog = std::make_unique<Dialog>(*t);
    dialog->Create(nullptr);
    LayOut(*dialog);
  }
  return *dialog;
}

QPoint Layout::TabCentre(Tab tab) const {
  QWidget* strip = main_->Control(kTabStrip);
  auto* bar = strip->findChild<QTabBar*>();
  // Each position is relative to its parent: a centre of (40, 12) in a bar at (2, 0) in a strip at
  // (10, 50) gives (52, 62).
  return bar->tabRect(static_cast<int>(tab)).center() + bar->pos() + strip->pos();
}

QRect Layout::OnPage(int pageTemplate, int controlId) {
  return Built(pageTemplate).ControlRect(controlId).translated(pageOrigin_);
}

QRect Layout::OnMain(int controlId) const { return main_->ControlRect(controlId); }

QRect Layout::InDialog(int dialogTemplate, int controlId) { return Built(dialogTemplate).ControlRect(controlId); }

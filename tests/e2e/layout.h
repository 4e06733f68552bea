#pragma once
// Where the program's controls lie in its windows, in pixels: each dialog
// is built from its template by the program's own dialog framework (same
// fonts, same dialog-unit conversion, same style on the same X server),
// laid out without being put on screen, and measured. The pages sit in the
// tab strip's display area, whose corner does not move when the strip is
// fitted to the largest page.

#include <QPoint>
#include <QRect>
#include <map>
#include <memory>

class Dialog;

// The tabs, in strip order, with the string that captions each.
enum class Tab { Run, Batch, Rate, Input, Connection };

class Layout {
 public:
  Layout();
  ~Layout();
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // In the main window's coordinates.
  QPoint TabCentre(Tab tab) const;
  QRect OnPage(int pageTemplate, int controlId);
  QPoint OnPageCentre(int pageTemplate, int controlId) { return OnPage(pageTemplate, controlId).center(); }
  QRect OnMain(int controlId) const;
  // In a top-level dialog's own coordinates (serial number, Wi-Fi setup).
  QRect InDialog(int dialogTemplate, int controlId);

 private:
  Dialog& Built(int dialogTemplate);

  std::map<int, std::unique_ptr<Dialog>> dialogs_;
  std::unique_ptr<Dialog> main_;
  QPoint pageOrigin_;
};

#pragma once
// What ConnectDevice shows: the main window's status line and the
// Connection page's instrument combo box. The main window implements it.

#include <string>

class ConnectionView {
 public:
  virtual ~ConnectionView() = default;
  // Sets the main window's status text and copies it to its control.
  virtual void ShowConnectionStatus(const std::u16string& text) = 0;
  // Sets the edit text of the Connection page's instrument combo box.
  virtual void SetInstrumentText(const std::u16string& text) = 0;
};

// Installed by the main window; not owned.
extern ConnectionView* LinkView;

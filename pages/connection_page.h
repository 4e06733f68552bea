#pragma once
// The Connection page: the instruments found, the choice of one, renaming.
// Its first showing creates the instrument link.

#include <string>

#include "pages/polling_page.h"
#include "protocol/instrument_settings.h"

inline constexpr int kInstrumentList = 1034;

class CConnection : public PollingPage {
 public:
  CConnection();

  int selectedItem = -1;  // list position of the chosen instrument
  std::string commandText;  // the last serial-number command built
  InstrumentSettings instrumentSettings;  // the one settings block the pages share

 protected:
  void OnShowWindow(bool shown) override;
  void OnOk() override {}      // Enter does nothing on this page
  void OnCancel() override {}  // nor does Esc
};

// Creates the instrument link as the program's first showing of the
// Connection page does: initialised from the Wi-Fi settings file.
void CreateLink();

#pragma once
// The Connection page: the instruments found, listed by friendly name; the
// choice of one, made when the page is left; renaming by typing into the
// list; and the serial-number function behind an invisible button. Its first
// showing creates the instrument link.

#include <string>

#include "pages/polling_page.h"
#include "protocol/instrument_settings.h"

inline constexpr int kInstrumentList = 1034;
inline constexpr int kSerialNumberButton = 1046;
inline constexpr int kConnectButton = 1060;
inline constexpr int kSetupWifiButton = 1055;
inline constexpr int kHelpButton = 1066;

class CConnection : public PollingPage {
 public:
  CConnection();

  // Rescans and refills the list; connects the first instrument when none
  // is current. Returns the number listed.
  int RefreshInstrumentList();

  int selectedItem = -1;  // list position of the chosen instrument
  std::string commandText;  // the last serial-number command built
  InstrumentSettings instrumentSettings;  // the one settings block the pages share

 protected:
  void OnShowWindow(bool shown) override;
  void OnCommand(int id, Notify code) override;
  void OnMessage(int message, intptr_t wParam, intptr_t lParam) override;
  void OnOk() override {}      // Enter does nothing on this page
  void OnCancel() override {}  // nor does Esc

 private:
  void CommitSelection();
  void OnDropDown();
  void OnLinkNotify();
  void OnPollTick();
  void WriteSerialNumber();
  bool SendSerialNumber(const QString& serial);
  int ItemData(int position) const;
};

// Creates the instrument link as the program's first showing of the
// Connection page does: initialised from the Wi-Fi settings file.
void CreateLink();

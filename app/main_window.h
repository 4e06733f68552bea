#pragma once
// The main window: a status line and the tab host with the five pages. It
// owns the instrument name table and ends the program.

#include <QIcon>
#include <QString>
#include <memory>

#include "app/tab_host.h"
#include "link/connection_view.h"
#include "link/name_directory.h"
#include "pages/page_host.h"
#include "platform/device_events.h"
#include "platform/dialog.h"
#include "store/name_table.h"

inline constexpr int kStatusLine = 1001;
inline constexpr int kTabStrip = 116;
inline constexpr int kCloseButton = 1052;
// The window-menu command of the About item; the low four bits are free.
inline constexpr int kAboutCommand = 0x10;

class CTavlinkDlg : public Dialog, public ConnectionView, public NameDirectory, public PageHost {
 public:
  CTavlinkDlg();
  ~CTavlinkDlg() override;

  // Puts the window into the disconnected state (the port stays as it is).
  void ShowDisconnected();
  // Stops polling, shuts the link down and ends the program.
  void CloseProgram();

  QString enteredSerial;
  CMyTabControl tabHost;
  QString connectionStatus;
  NameTable nameTable{};
  QIcon appIcon;
  std::unique_ptr<DeviceEvents> deviceNotification;

  // NameDirectory
  int FindOrAddName(std::u16string_view serial) override;
  std::u16string SerialNumber(int nameIndex) const override;
  std::u16string FriendlyName(int nameIndex) const override;
  // PageHost
  NameTable& InstrumentNames() override { return nameTable; }
  int SelectTab(int i) override { return tabHost.SelectTab(i); }
  void SetEnteredSerial(const QString& serial) override { enteredSerial = serial; }
  QWidget* OwnerWindow() override { return Window(); }
  // ConnectionView
  void ShowConnectionStatus(const std::u16string& text) override;
  void SetInstrumentText(const std::u16string& text) override;

 protected:
  void OnInitDialog() override;
  void OnOk() override {}  // Enter leaves the window open
  void OnCancel() override { CloseProgram(); }
  void OnCommand(int id, Notify code) override;
  bool OnTabChanging(int id) override;
  void OnWindowMenuCommand(int commandId) override;

 private:
  bool RegisterDeviceEvents();
  // A serial device arrived or was removed: rescan and keep the connection
  // where possible.
  void OnDeviceChange(int event);
  void OnDeviceArrival();
  void OnDeviceRemoval();
  void FitStrip();
};

// The one main window, valid from the start of its initialisation to the
// end of the program.
extern CTavlinkDlg* MainWindow;

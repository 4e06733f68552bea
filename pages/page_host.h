#pragma once
// What the pages ask of the main window that holds them.

#include <QString>
#include <string>

#include "link/name_book.h"

class QWidget;

class PageHost {
 public:
  virtual ~PageHost() = default;
  // The instrument names the main window owns.
  virtual NameBook& InstrumentNames() = 0;
  // Shows tab i; returns the tab current afterwards.
  virtual int SelectTab(int i) = 0;
  // The serial number last taken from the serial-number dialog.
  virtual void SetEnteredSerial(const QString& serial) = 0;
  // The window that owns the pages' modal dialogs.
  virtual QWidget* OwnerWindow() = 0;
  // Puts the window into the disconnected state (the port stays as it is).
  virtual void ShowDisconnected() = 0;
  // Sets the main window's status line.
  virtual void ShowConnectionStatus(const std::u16string& text) = 0;
  // A page's word on the status line in place of the connection status;
  // an empty text gives the connection status back. Any change of the
  // connection status replaces it.
  virtual void ShowPageNotice(const std::u16string& /*text*/) {}
  // ConnectDevice for DeviceList entry `index`, and what the operator sees
  // of it: the status line and the list's edit text, or "Port no longer
  // available". True when connected.
  virtual bool ConnectInstrument(int index) = 0;
  // Runs the Wi-Fi setup dialog modally; a host without one does nothing.
  virtual void OpenWifiSetup() {}
  // A search for instruments begins: the operator sees that it runs (its
  // window keeps answering meanwhile) and cannot start anything else.
  virtual void SearchStarted() {}
  // The search has ended; a host asked to close while it ran closes now,
  // and the caller must then leave the session alone.
  virtual void SearchEnded() {}
};

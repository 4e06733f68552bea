#pragma once
// What the pages ask of the main window that holds them.

#include <QString>

#include "store/name_table.h"

class QWidget;

class PageHost {
 public:
  virtual ~PageHost() = default;
  // The instrument name table the main window owns.
  virtual NameTable& InstrumentNames() = 0;
  // Shows tab i; returns the tab current afterwards.
  virtual int SelectTab(int i) = 0;
  // The serial number last taken from the serial-number dialog.
  virtual void SetEnteredSerial(const QString& serial) = 0;
  // The window that owns the pages' modal dialogs.
  virtual QWidget* OwnerWindow() = 0;
};

// Installed by the main window; not owned.
extern PageHost* Host;

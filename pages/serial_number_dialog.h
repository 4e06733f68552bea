#pragma once
// The dialog in which a new serial number for the connected instrument is
// typed.

#include <QString>

#include "platform/dialog.h"

// The name table keeps a serial number in 19 characters.
inline constexpr int kMaxSerialCharacters = 19;

class CSerialNumber : public Dialog {
 public:
  CSerialNumber();
  QString serialText;  // edit box 1048: set before the run, read after it

 protected:
  void OnInitDialog() override;
  void OnOk() override;
};

#pragma once
// The dialog in which a new serial number for the connected instrument is
// typed.

#include <QString>

#include <string>

#include "platform/dialog.h"
#include "resources/ids/serial_number_ids.h"

// Why a text cannot be an instrument's serial number, for the operator;
// empty when it can. The instrument keeps one byte per character and the
// command ends at a carriage return, so only printable Latin-1 characters
// are taken, and an empty number would leave the instrument unnamed for
// every later search.
std::u16string SerialNumberProblem(const QString& text);

class CSerialNumber : public Dialog {
 public:
  CSerialNumber();
  QString serialText;  // edit box kSerialEdit: set before the run, read after it

 protected:
  void OnInitDialog() override;
  void OnOk() override;
};

#include "pages/serial_number_dialog.h"

#include <QString>

#include "platform/responder.h"
#include "resources/dialog_templates.h"
#include "store/name_table.h"

CSerialNumber::CSerialNumber() : Dialog(*FindDialogTemplate(kSerialNumberDialog)) {
  BindText(kSerialEdit, &serialText);
}

void CSerialNumber::OnInitDialog() { MembersToControls(); }

std::u16string SerialNumberProblem(const QString& text) {
  if (text.isEmpty()) return u"Type the serial number: an instrument without one cannot be found again.";
  // A longer number would not fit the name table.
  if (static_cast<std::size_t>(text.size()) > kNameTextMax) {
    return QString("A serial number has at most %1 characters.").arg(kNameTextMax).toStdU16String();
  }
  for (QChar c : text) {
    char16_t unit = c.unicode();
    if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || unit > 0xFF) {
      return u"A serial number can hold only letters, digits and signs of the Latin-1 character set, "
             u"one byte each in the instrument.";
    }
  }
  return {};
}

void CSerialNumber::OnOk() {
  // A number the instrument or the name table cannot keep is refused before
  // anything reaches the instrument; the dialog stays open.
  if (std::u16string problem = SerialNumberProblem(Text(kSerialEdit)); !problem.empty()) {
    CurrentResponder().ShowMessage(problem);
    return;
  }
  ControlsToMembers();
  EndDialog(kOkResult);
}

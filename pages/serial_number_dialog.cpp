#include "pages/serial_number_dialog.h"

#include "platform/responder.h"
#include "resources/dialog_templates.h"

namespace {
constexpr int kSerialEdit = 1048;
constexpr int kOkResult = 1;
}  // namespace

CSerialNumber::CSerialNumber() : Dialog(*FindDialogTemplate(kSerialNumberDialog)) {
  BindText(kSerialEdit, &serialText);
}

void CSerialNumber::OnInitDialog() { MembersToControls(); }

void CSerialNumber::OnOk() {
  // A longer number would not fit the name table; it is refused before
  // anything reaches the instrument.
  if (Text(kSerialEdit).size() > kMaxSerialCharacters) {
    CurrentResponder().ShowMessage(u"A serial number has at most 19 characters.");
    return;
  }
  ControlsToMembers();
  EndDialog(kOkResult);
}

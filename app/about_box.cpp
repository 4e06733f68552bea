#include "app/about_box.h"

#include "kessor_version.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"

CAboutDlg::CAboutDlg() : Dialog(*FindDialogTemplate(kAboutDialog)) {}

void CAboutDlg::OnInitDialog() {
  QString product = QString::fromStdU16String(LoadString(kProductString));
  SetCaption("About " + product);
  SetText(kProductLine, product);
  SetText(kVersionLine, QString("Version ") + kProgramVersion);
  SetText(kRightsNotice, QString::fromStdU16String(LoadString(kRightsString)));
}

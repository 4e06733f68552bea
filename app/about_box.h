#pragma once
// The About box: the program's icon, product line, version and rights notice.

#include "platform/dialog.h"
#include "resources/ids/about_box_ids.h"

class CAboutDlg : public Dialog {
 public:
  CAboutDlg();

 protected:
  void OnInitDialog() override;
};

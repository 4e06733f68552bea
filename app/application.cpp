#include "app/application.h"

#include "app/main_window.h"
#include "platform/dialog.h"
#include "platform/responder.h"
#include "resources/app_icon.h"
#include "resources/strings.h"

namespace {
constexpr int kProgramIcon = 145;
}  // namespace

CTavlinkApp::CTavlinkApp(int& argc, char** argv)
    : app_(argc, argv), responder_(QString::fromStdU16String(LoadString(kProductString))) {
  QApplication::setWindowIcon(AppIcon());
  SetResponder(&responder_);
  Dialog::SetIconProvider([](int iconId) { return iconId == kProgramIcon ? AppIcon() : QIcon(); });
}

CTavlinkApp::~CTavlinkApp() { SetResponder(nullptr); }

int CTavlinkApp::Run() {
  CTavlinkDlg mainWindow;
  mainWindow.DoModal();
  return 0;
}

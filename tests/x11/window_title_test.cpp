// Window titles as the window manager reads them: the X11 properties of the
// program's windows on a real X server, with the program's own application
// object in place.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/main_window.h"
#include "pages/serial_number_dialog.h"
#include "tests/support/recording_responder.h"
#include "tests/support/scratch_folder.h"

namespace {

// A connection of our own to the X server, as a window manager has.
class XServer {
 public:
  XServer() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~XServer() { xcb_disconnect(connection_); }
  bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

  // The bytes of a window property, "<none>" when the window has none.
  std::string Property(QWidget* window, const char* name) {
    xcb_intern_atom_cookie_t atomCookie = xcb_intern_atom(connection_, 0, std::strlen(name), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection_, atomCookie, nullptr), &std::free);
    if (!atom) return "<no atom>";
    xcb_get_property_cookie_t cookie = xcb_get_property(connection_, 0, static_cast<xcb_window_t>(window->winId()),
                                                        atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
    if (!reply || reply->type == XCB_NONE) return "<none>";
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  }

 private:
  xcb_connection_t* connection_;
};

class WindowTitleTest : public ::testing::Test {
 protected:
  // The title as the window manager sees it once the window is on screen.
  std::string ShownTitle(QWidget* window, const char* property) {
    for (int i = 0; i < 100 && Title(window, property) == "<none>"; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return Title(window, property);
  }
  std::string Title(QWidget* window, const char* property) {
    QApplication::sync();
    return server.Property(window, property);
  }

  ScratchFolder folder;
  RecordingResponder responder;
  XServer server;
};

TEST_F(WindowTitleTest, MainWindowAndSerialNumberDialogCarryExactlyTheirTitles) {
  ASSERT_TRUE(server.Connected());
  std::string mainName, mainLegacyName, dialogName, dialogLegacyName;
  CTavlinkDlg window;
  QTimer::singleShot(0, [&] {
    mainName = ShownTitle(window.Window(), "_NET_WM_NAME");
    mainLegacyName = Title(window.Window(), "WM_NAME");
    CSerialNumber dialog;
    QTimer::singleShot(0, [&] {
      QWidget* box = dialog.Window();
      dialogName = ShownTitle(box, "_NET_WM_NAME");
      dialogLegacyName = Title(box, "WM_NAME");
      dialog.EndDialog(kCancelResult);
    });
    dialog.DoModal(window.Window());
    window.CloseProgram();
  });
  QTimer::singleShot(20000, [&] { window.EndDialog(-7); });
  EXPECT_EQ(window.DoModal(), 1);
  EXPECT_EQ(mainName, "Corvane Electronics - Kessor USB Interface ");
  EXPECT_EQ(mainLegacyName, "Corvane Electronics - Kessor USB Interface ");
  EXPECT_EQ(dialogName, "Serial Number");
  EXPECT_EQ(dialogLegacyName, "Serial Number");
}

}  // namespace

// The program's own application object sets Qt up as the program does.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  CTavlinkApp app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

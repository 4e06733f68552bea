#pragma once
// The application object: Qt, the responder for message boxes, the icons,
// and the main window run modally.

#include <QApplication>

#include "platform/qt_responder.h"

class CTavlinkApp {
 public:
  CTavlinkApp(int& argc, char** argv);
  ~CTavlinkApp();
  // Builds the main window and runs it until it closes.
  int Run();

 private:
  QApplication app_;
  QtResponder responder_;
};

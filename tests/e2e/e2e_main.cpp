// The journeys run against the X server given by DISPLAY (scripts/e2e
// starts one); this process draws nothing, it only lays the program's
// dialogs out to learn where their controls are.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

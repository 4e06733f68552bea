// The program icon draws at every size the windows ask for.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <memory>

#include "resources/app_icon.h"

namespace {

// Holds one QGuiApplication for the whole suite, since QPixmap can't be used until a GUI
// application exists.
class AppIconTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt allows one application object per process, so an existing one is kept; app_ then stays
    // null and the teardown reset does nothing.
    if (QGuiApplication::instance() != nullptr) return;
    // Has to come before the constructor, which picks the platform plugin; "offscreen" needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they are static to outlive this
    // function.
    static int argc = 1;
    static char name[] = "resources_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  static std::unique_ptr<QGuiApplication> app_;
};

std::unique_ptr<QGuiApplication> AppIconTest::app_;

// Opaque pixels in the middle of the image: something was drawn there.
bool DrawnInTheMiddle(const QImage& image) {
  // Assumes a square image: size 16 samples (8,8) and (4,4), and both must be fully opaque.
  const int c = image.width() / 2;
  return qAlpha(image.pixel(c, c)) == 255 && qAlpha(image.pixel(c / 2, c / 2)) == 255;
}

TEST_F(AppIconTest, DrawsAtEveryRequestedSize) {
  for (int size : {16, 24, 32, 48, 64, 256}) {
    const QPixmap pixmap = AppIconPixmap(size);
    ASSERT_FALSE(pixmap.isNull()) << size;
    EXPECT_EQ(pixmap.size(), QSize(size, size));
    EXPECT_TRUE(DrawnInTheMiddle(pixmap.toImage())) << size;
  }
}

TEST_F(AppIconTest, WindowIconDrawsAtTheSizesAWindowAsksFor) {
  const QIcon icon = AppIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 48}) EXPECT_TRUE(DrawnInTheMiddle(icon.pixmap(size, size).toImage())) << size;
}

TEST_F(AppIconTest, FoundByItsResourceNumber) {
  EXPECT_FALSE(FindIcon(kAppIconId).isNull());
  EXPECT_TRUE(FindIcon(144).isNull());
}

}  // namespace

#include <gtest/gtest.h>

#include "platform/port_registry.h"

TEST(PortRegistry, NumbersAreStableInTheOrderFirstSeenAndMapBack) {
  int first = PortNumberFor("/dev/ttyACM0");
  int second = PortNumberFor("/dev/ttyUSB3");
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(PortNumberFor("/dev/ttyACM0"), first);
  EXPECT_EQ(SystemPortFor(second), "/dev/ttyUSB3");
  EXPECT_EQ(SystemPortFor(0), "");
  EXPECT_EQ(SystemPortFor(second + 1), "");
  EXPECT_EQ(PortName(12), "COM12");
}

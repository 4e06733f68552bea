#include <gtest/gtest.h>

#include <QTimer>
#include <thread>

#include "link/exchanges.h"
#include "tests/support/link_fixture.h"

namespace {

using WaitTest = LinkTest;

TEST_F(WaitTest, WaitFlagWakesWhenAnotherThreadRaisesTheFlag) {
  std::atomic<int> flag{0};
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    RaiseFlag(flag);
  });
  EXPECT_TRUE(WaitFlag(flag, 500));
  raiser.join();
  std::atomic<int> never{0};
  EXPECT_FALSE(WaitFlag(never, 20));
  EXPECT_EQ(responder.waitCursorShown, 0);
}

TEST_F(WaitTest, WaitFlagShowsTheWaitCursorAfterHalfASecondAndTakesItBack) {
  std::atomic<int> never{0};
  EXPECT_FALSE(WaitFlag(never, 600));
  EXPECT_EQ(responder.waitCursorShown, 1);
  EXPECT_EQ(responder.waitCursorLevel, 0);
}

TEST_F(WaitTest, WaitIdleRunsQueuedMessagesUntilThePollHasFinished) {
  link().BusyPoll = 1;
  QTimer::singleShot(30, [&] { link().BusyPoll = 0; });  // the poll's handler ends
  EXPECT_TRUE(WaitIdle(link()));

  link().BusyPoll = 1;  // a poll that never ends
  EXPECT_FALSE(WaitIdle(link()));
}

}  // namespace

// Device arrival and removal against what is in progress: handled at once
// when nothing is, otherwise held until the operation or the wait ends, so
// that no rescan runs in the middle of an exchange.
#include <functional>
#include <memory>
#include <optional>

#include "link/busy_guards.h"
#include "link/exchanges.h"
#include "pages/polling_page.h"
#include "tests/app/app_fixture.h"

namespace {

// What is in progress while the event comes.
struct Busy {
  const char* name;
  // Starts it; it lasts while the returned holder lives.
  std::function<std::shared_ptr<void>(CTavlinkDlg&)> begin;
  bool queued;
};

const Busy kStates[] = {
    {"Nothing", [](CTavlinkDlg&) { return std::shared_ptr<void>(); }, false},
    {"LongOperationOfAPage",
     [](CTavlinkDlg& w) { return std::make_shared<LongOperation>(w.tabHost.connectionPage); }, true},
    {"SingleExchange", [](CTavlinkDlg& w) { return std::make_shared<SingleExchange>(w.link); }, true},
    {"ExchangeOfSeveralFrames", [](CTavlinkDlg& w) { return std::make_shared<LongExchange>(w.link); }, true},
    // The tab strip's hold on polling after a tab change is no operation.
    {"PollingHeldAfterATabChange",
     [](CTavlinkDlg& w) {
       w.link.BusyLong = 1;
       return std::shared_ptr<void>();
     },
     false},
};

enum class Event { Arrival, Removal };

struct Case {
  Busy busy;
  Event event;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.busy.name << (c.event == Event::Arrival ? "/Arrival" : "/Removal");
}

class DeviceEventWhileBusy : public AppTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DeviceEventWhileBusy, IsHandledAtOnceOnlyWhenNothingIsInProgress) {
  const Case& c = GetParam();
  Plug("10000001");
  std::optional<sim::PtyInstrument*> second;
  if (c.event == Event::Removal) second = &Plug("20000002");
  RunWindow([&] {
    if (second) {  // with two at start the operator chooses; one alone is connected
      ChooseAtStart("10000001");
      window->tabHost.SelectTab(kRunTab);  // leaving the page connects it
    }
    ASSERT_EQ(Status(), "Connected to 10000001");
    const size_t before = Link().DeviceList.size();
    const size_t after = c.event == Event::Arrival ? before + 1 : before - 1;
    {
      std::shared_ptr<void> inProgress = c.busy.begin(*window);
      if (c.event == Event::Arrival) Plug("30000003");
      if (c.event == Event::Removal) Unplug(**second);
      if (c.busy.queued) {
        ASSERT_TRUE(WaitFor([&] { return window->QueuedDeviceEvents() > 0; }));
        QTest::qWait(100);
        EXPECT_EQ(Link().DeviceList.size(), before);  // no rescan meanwhile
      } else {
        ASSERT_TRUE(WaitFor([&] { return Link().DeviceList.size() == after; }));
        EXPECT_EQ(window->QueuedDeviceEvents(), 0);
      }
    }
    // Held events run once it has ended.
    ASSERT_TRUE(WaitFor([&] { return Link().DeviceList.size() == after && window->QueuedDeviceEvents() == 0; }));
    EXPECT_EQ(Status(), "Connected to 10000001");
    window->CloseProgram();
  });
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Busy& busy : kStates) {
    cases.push_back({busy, Event::Arrival});
    cases.push_back({busy, Event::Removal});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(States, DeviceEventWhileBusy, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  return std::string(info.param.busy.name) + (info.param.event == Event::Arrival ? "Arrival" : "Removal");
});

}  // namespace

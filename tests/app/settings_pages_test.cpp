// What the Batch and Rate pages show when they have no settings to show:
// no instrument, or settings that cannot be read.
#include <string>
#include <vector>

#include "pages/batch_page.h"
#include "pages/rate_page.h"
#include "tests/app/settings_page_fixture.h"

namespace {

struct SettingsPage {
  const char* name;
  int tab;
  int field;  // a field every simulated instrument fills
  int apply;
  int undo;
  std::vector<int> lockTexts;  // with the not-answering text
};

const SettingsPage kPages[] = {
    {"Batch", kBatchTab, kBatchPrebatchEdit, kBatchApplyButton, kBatchUndoButton,
     {kBatchCtrlLockText, kBatchRunningLockText, kBatchSetModeLockText, kBatchSilentText}},
    {"Rate", kRateTab, kRateFactorEdit, kRateApplyButton, kRateUndoButton,
     {kRateCtrlLockText, kRateRunningLockText, kRateSetModeLockText, kRateSilentText}},
};

const QString kUnread = QString::fromStdU16String(u"Could not read the settings from 10000001; trying again\u2026");

class SettingsPagesTest : public SettingsPageTest {
 protected:
  Dialog& Page(const SettingsPage& p) { return *window->tabHost.pages[p.tab]; }
};

// With the instrument gone neither page shows what it last read, a lock
// text or anything to edit; the instrument plugged in again under a page
// fills it as before.
TEST_F(SettingsPagesTest, WithoutAnInstrumentThePagesAreEmptyUntilOneArrives) {
  PlugInstrument();
  RunWindow([&] {
    for (const SettingsPage& p : kPages) {
      ShowTab(p.tab);
      ASSERT_FALSE(Page(p).Text(p.field).isEmpty()) << p.name;
    }
    Unplug(*instrument);
    ASSERT_TRUE(WaitFor([&] { return Tab() == kConnectionTab; }));
    for (const SettingsPage& p : kPages) {
      SCOPED_TRACE(p.name);
      ShowTab(p.tab);
      EXPECT_EQ(Page(p).Text(p.field), "");
      EXPECT_EQ(Shown(Page(p), p.lockTexts), std::vector<int>{});
      for (int id : {p.field, p.apply, p.undo}) EXPECT_FALSE(Page(p).IsControlEnabled(id)) << id;
    }

    const SettingsPage& last = kPages[std::size(kPages) - 1];
    PlugInstrument();
    ASSERT_TRUE(WaitFor([&] { return Page(last).IsControlEnabled(last.apply); }));
    EXPECT_EQ(Tab(), last.tab);
    EXPECT_FALSE(Page(last).Text(last.field).isEmpty());
    window->CloseProgram();
  });
}

// Settings that cannot be read are said on the status line, for as long as
// the page is shown and its polls read again without success; a read that
// succeeds gives the settings and the connection status back.
TEST_F(SettingsPagesTest, SettingsThatCannotBeReadAreSaidUntilAReadSucceeds) {
  PlugInstrument();
  RunWindow([&] {
    const QString connected = Status();
    ASSERT_TRUE(connected.startsWith("Connected to"));
    for (const SettingsPage& p : kPages) {
      SCOPED_TRACE(p.name);
      sim::Faults faults;
      faults.no_reply = true;
      faults.no_reply_command = 0x20;  // only the settings request
      instrument->Engine().SetFaults(faults);
      ShowTab(p.tab);
      EXPECT_EQ(Status(), kUnread);
      EXPECT_FALSE(Page(p).IsControlEnabled(p.apply));
      ShowTab(kRunTab);
      EXPECT_EQ(Status(), connected);  // the word was the page's

      ShowTab(p.tab);
      WaitForFrames(kSettingsRequest, 4);  // the polls read again
      EXPECT_EQ(Status(), kUnread);
      instrument->Engine().SetFaults({});
      ASSERT_TRUE(WaitFor([&] { return Page(p).IsControlEnabled(p.apply); }));
      EXPECT_EQ(Status(), connected);
      EXPECT_FALSE(Page(p).Text(p.field).isEmpty());
      ShowTab(kRunTab);
    }
    window->CloseProgram();
  });
}

}  // namespace

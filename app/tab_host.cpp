#include "app/tab_host.h"

#include "link/instrument_link.h"
#include "platform/dialog.h"
#include "platform/responder.h"
#include "resources/strings.h"

namespace {

struct TabInfo {
  int captionString;
  const char16_t* notCreated;
};

// In tab order: Run, Batch, Rate, Input, Connection.
constexpr TabInfo kTabs[kTabCount] = {
    {102, u"The Run Dialog was not created"},
    {117, u"The Batch Factors Dialog was not created"},
    {118, u"The Rate Factors was not created"},
    {119, u"The Input Factors Dialog was not created"},
    {111, u"The Connection Dialog was not created"},
};

}  // namespace

CMyTabControl::CMyTabControl(InstrumentLink& link, PageHost& host)
    : runPage(link, host),
      inputPage(link, host),
      connectionPage(link, host),
      ratePage(link, host),
      batchPage(link, host),
      pages{&runPage, &batchPage, &ratePage, &inputPage, &connectionPage},
      link_(link) {}

// The session is working once the Connection page has been shown the first
// time; before that nothing is busy.
bool CMyTabControl::RunPageMidExchange() const { return currentTab == kRunTab && link_.Created && link_.BusyPoll; }

void CMyTabControl::Bind(Dialog& parent, int stripId) {
  parentWindow = &parent;
  stripId_ = stripId;
  for (int n = 0; n < kTabCount; ++n) {
    if (parent.TabInsert(stripId, n, QString::fromStdU16String(LoadString(kTabs[n].captionString))) != n) {
      CurrentResponder().ShowMessage(u"InsertItem " + std::u16string(1, u'0' + n) + u" failed");
    }
  }
  for (int n = 0; n < kTabCount; ++n) {
    if (!CreatePage(*pages[n])) CurrentResponder().ShowMessage(kTabs[n].notCreated);
  }

  // The strip's display area takes the size of the largest page.
  QRect display = parent.TabDisplayArea(stripId, parent.ControlRect(stripId));
  display.setSize(QSize(maxPageWidth, maxPageHeight));
  QRect outer = parent.TabOuterForDisplay(stripId, display);
  parent.MoveControl(stripId, outer);

  // Every page lies exactly over the display area.
  display = parent.TabDisplayArea(stripId, outer);
  for (PollingPage* page : pages) {
    if (!page->Exists()) continue;
    page->MoveWindow(display);
    page->Window()->raise();
  }

  currentTab = kRunTab;
  if (link_.Created) link_.BusyLong = 1;
  if (!RunPageMidExchange() && currentTab != kConnectionTab) {
    pages[kRunTab]->EnableWindow(false);
    pages[kRunTab]->ShowWindow(false);
    parent.TabSelect(stripId, kConnectionTab);
    pages[kConnectionTab]->EnableWindow(true);
    pages[kConnectionTab]->ShowWindow(true);  // creates the link
    currentTab = kConnectionTab;
  }
  pages[kConnectionTab]->PostMessage(LinkNotify);
}

bool CMyTabControl::CreatePage(Dialog& page) {
  if (!page.Create(parentWindow->Window())) return false;
  QSize size = page.WindowRect().size();
  maxPageWidth = std::max(maxPageWidth, size.width());
  maxPageHeight = std::max(maxPageHeight, size.height());
  return true;
}

int CMyTabControl::SelectTab(int i) {
  if (link_.Created) link_.BusyLong = 1;  // held until the shown page clears it
  if (RunPageMidExchange()) return kRunTab;
  if (link_.WritesUnderWay > 0) {
    // Another page now would read or write the settings in the middle of
    // the write: the strip stays, and the page follows when it is done.
    pendingTab_ = i;
    parentWindow->TabSelect(stripId_, currentTab);
    return currentTab;
  }
  if (i == currentTab) return i;
  pages[currentTab]->EnableWindow(false);
  pages[currentTab]->ShowWindow(false);
  parentWindow->TabSelect(stripId_, i);
  pages[i]->EnableWindow(true);
  pages[i]->ShowWindow(true);
  currentTab = i;
  if (TabShown) TabShown(i);
  return i;
}

void CMyTabControl::SelectPendingTab() {
  if (pendingTab_ < 0 || link_.WritesUnderWay > 0) return;
  const int tab = pendingTab_;
  pendingTab_ = -1;
  parentWindow->TabSelect(stripId_, SelectTab(tab));
}

QString CMyTabControl::Caption(int i) { return QString::fromStdU16String(LoadString(kTabs[i].captionString)); }

bool CMyTabControl::MayChangeTab() const { return !RunPageMidExchange(); }

void CMyTabControl::TabChanged() { SelectTab(parentWindow->TabCurrent(stripId_)); }

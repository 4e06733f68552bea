#pragma once
// The main window's tab strip and the five pages it switches between.

#include <QString>
#include <array>
#include <functional>

#include "pages/batch_page.h"
#include "pages/connection_page.h"
#include "pages/input_page.h"
#include "pages/rate_page.h"
#include "pages/run_page.h"

class Dialog;

inline constexpr int kRunTab = 0;
inline constexpr int kBatchTab = 1;
inline constexpr int kRateTab = 2;
inline constexpr int kInputTab = 3;
inline constexpr int kConnectionTab = 4;
inline constexpr int kTabCount = 5;

class CMyTabControl {
 public:
  CMyTabControl(InstrumentLink& link, PageHost& host);

  // The binding hook: run once when the main window's strip control is
  // attached. Inserts the tabs, creates the pages, sizes the strip to the
  // largest page, stacks the pages over it, shows the Connection page and
  // queues LinkNotify to it.
  void Bind(Dialog& parent, int stripId);

  // Shows page i; returns the page current afterwards.
  int SelectTab(int i);
  // The user is about to change the tab: false keeps the Run page while it
  // is in the middle of an exchange.
  bool MayChangeTab() const;
  // The user has changed the tab.
  void TabChanged();
  // A change of page asked for while a settings write was under way waits
  // for it to end; then this shows that page.
  bool HasPendingTab() const { return pendingTab_ >= 0; }
  void SelectPendingTab();
  // The caption of tab i.
  static QString Caption(int i);

  // Told of each page shown after the first.
  std::function<void(int tab)> TabShown;

  Dialog* parentWindow = nullptr;
  int currentTab = 0;
  RunDialog runPage;
  InputDialog inputPage;
  CConnection connectionPage;
  RateDialog ratePage;
  BatchDialog batchPage;
  std::array<PollingPage*, kTabCount> pages;
  int maxPageWidth = 0;
  int maxPageHeight = 0;

 private:
  bool CreatePage(Dialog& page);
  bool RunPageMidExchange() const;

  InstrumentLink& link_;
  int stripId_ = 0;
  int pendingTab_ = -1;
};

#include "pages/polling_page.h"

#include "link/exchanges.h"
#include "link/instrument_link.h"

void SharedPageTimer(Dialog& page) {
  if (TheLink && !TheLink->BusyPoll && !TheLink->BusyLong) page.PostMessage(PollTick);
}

void PollingPage::StartPolling() {
  if (TheLink) TheLink->BusyLong = 0;
  SetTimer(PollTimer, pollMs_);
  PostMessage(PollTick);
}

bool PollingPage::BeginLongOperation() {
  StopPolling();
  if (TheLink) TheLink->BusyLong = 1;
  return WaitIdle();
}

void PollingPage::EndLongOperation() { StartPolling(); }

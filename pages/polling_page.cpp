#include "pages/polling_page.h"

#include "link/exchanges.h"

void SharedPageTimer(const InstrumentLink& link, Dialog& page) {
  if (!link.BusyPoll && !link.BusyLong) page.PostMessage(PollTick);
}

void PollingPage::StartPolling() {
  link_.BusyLong = 0;
  SetTimer(PollTimer, pollMs_);
  PostMessage(PollTick);
}

void PollingPage::ApplyOnHide(const std::function<void()>& apply) {
  StopPolling();
  WaitIdle(link_);
  const uint8_t hold = link_.BusyLong;
  apply();
  link_.BusyLong = hold;
}

LongOperation::LongOperation(PollingPage& page, Afterwards afterwards)
    : page_(page), afterwards_(afterwards), busy_((page.StopPolling(), page.Link())), idle_(WaitIdle(page.Link())) {}

LongOperation::~LongOperation() {
  if (afterwards_ == Afterwards::RestartPolling) page_.StartPolling();
}

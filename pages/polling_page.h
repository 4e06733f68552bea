#pragma once
// A tab page that polls its instrument on its own window timer, the way
// every page of the main window does:
//  1. shown: clear BusyLong, start PollTimer, and queue one PollTick at once;
//  2. each timer tick goes to the shared page timer routine, which queues
//     PollTick only while neither busy byte of the link is set;
//  3. PollTick: one poll, BusyPoll set around each single exchange;
//  4. an operation of several exchanges stops the timer, sets BusyLong,
//     lets a running poll finish, does its exchanges, then clears BusyLong
//     and restarts polling;
//  5. hidden: stop PollTimer.

#include "platform/dialog.h"

inline constexpr int PollTimer = 1224;
inline constexpr int kRunPollMs = 100;
inline constexpr int kPagePollMs = 200;

// The routine every page's timer events go to: queue PollTick to the page
// while the link is idle.
void SharedPageTimer(Dialog& page);

class PollingPage : public Dialog {
 public:
  PollingPage(const DialogTemplate& dialogTemplate, int pollMs) : Dialog(dialogTemplate), pollMs_(pollMs) {}

 protected:
  void StartPolling();
  void StopPolling() { KillTimer(PollTimer); }
  // Steps of an operation of several exchanges; BeginLongOperation returns
  // whether the running poll finished in time.
  bool BeginLongOperation();
  void EndLongOperation();

  void OnTimer(int /*timerId*/) override { SharedPageTimer(*this); }

 private:
  int pollMs_;
};

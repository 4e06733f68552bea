#pragma once
// A tab page that polls its instrument on its own window timer, the way
// every page of the main window does:
//  1. shown: clear BusyLong, start PollTimer, and queue one PollTick at once;
//  2. each timer tick goes to the shared page timer routine, which queues
//     PollTick only while neither busy byte of the link is set;
//  3. PollTick: one poll, BusyPoll set around each single exchange;
//  4. an operation of several exchanges (LongOperation) stops the timer,
//     sets BusyLong, lets a running poll finish, does its exchanges, then
//     clears BusyLong and restarts polling;
//  5. hidden: stop PollTimer.

#include <functional>
#include <initializer_list>

#include "link/busy_guards.h"
#include "link/instrument_link.h"
#include "platform/dialog.h"

inline constexpr int PollTimer = 1224;
inline constexpr int kRunPollMs = 100;
inline constexpr int kPagePollMs = 200;

// The routine every page's timer events go to: queue PollTick to the page
// while the link is idle.
void SharedPageTimer(const InstrumentLink& link, Dialog& page);

class PollingPage : public Dialog {
 public:
  PollingPage(const DialogTemplate& dialogTemplate, int pollMs, InstrumentLink& link)
      : Dialog(dialogTemplate), link_(link), pollMs_(pollMs) {}

  InstrumentLink& Link() { return link_; }
  void StartPolling();
  void StopPolling() { KillTimer(PollTimer); }

 protected:
  void OnTimer(int /*timerId*/) override { SharedPageTimer(link_, *this); }
  // A settings page being left writes its changes with `apply`. A hidden
  // page polls nothing, so the timer stays stopped, and the tab strip's
  // hold on polling stays as it was for the page shown next.
  void ApplyOnHide(const std::function<void()>& apply);
  // An instrument to talk to: an open serial port or a selected relay unit.
  bool InstrumentCurrent() const { return link_.NetworkMode ? link_.CurrentNameIndex != -1 : link_.LinkOpen; }
  // Shows or hides, and enables or disables, a list of controls.
  void ShowControls(std::initializer_list<int> ids, bool show) {
    for (int id : ids) ShowControl(id, show);
  }
  void EnableControls(std::initializer_list<int> ids, bool enable) {
    for (int id : ids) EnableControl(id, enable);
  }

  InstrumentLink& link_;

 private:
  int pollMs_;
};

// An operation of several exchanges on a page, for the life of the scope:
// the page's timer stops, BusyLong is set and a running poll gets up to
// 200 ms to end. At the end, on every path, BusyLong is cleared and, when
// asked, polling starts again. Device events that come meanwhile wait until
// it ends.
class LongOperation {
 public:
  enum class Afterwards { RestartPolling, StayStopped };
  explicit LongOperation(PollingPage& page, Afterwards afterwards = Afterwards::RestartPolling);
  ~LongOperation();
  LongOperation(const LongOperation&) = delete;
  LongOperation& operator=(const LongOperation&) = delete;

  // Whether the running poll ended in time.
  bool Idle() const { return idle_; }

 private:
  PollingPage& page_;
  Afterwards afterwards_;
  LongExchange busy_;
  bool idle_;
};

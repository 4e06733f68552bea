#pragma once
// Times every PollTick one page handles, from its delivery to the end of its
// handler, and the process's CPU time.

#include <time.h>

#include <QApplication>
#include <chrono>
#include <vector>

#include "bench/median.h"
#include "pages/polling_page.h"
#include "platform/dialog_widgets.h"

class TimingApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    bool timed = measuring && receiver == page && event->type() == PostedMessage::EventType() &&
                 static_cast<PostedMessage*>(event)->message == PollTick;
    auto start = std::chrono::steady_clock::now();
    bool handled = QApplication::notify(receiver, event);
    if (timed) {
      cyclesMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return handled;
  }

  QObject* page = nullptr;
  bool measuring = false;
  std::vector<double> cyclesMs;
};

// CPU seconds this process has used.
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

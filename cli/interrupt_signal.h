#pragma once
// Ctrl+C (SIGINT) and SIGTERM as a readable descriptor: the signals are
// blocked in every thread and taken from a signalfd, so a loop that waits
// for its next turn wakes at once when one comes and ends cleanly.

class InterruptSignal {
 public:
  // Blocks the signals for this thread and every thread started after it;
  // construct before any other thread starts.
  InterruptSignal();
  ~InterruptSignal();
  InterruptSignal(const InterruptSignal&) = delete;
  InterruptSignal& operator=(const InterruptSignal&) = delete;

  // Waits up to timeoutMs; true when a signal came (now or before).
  bool Wait(int timeoutMs);
  bool Raised() { return Wait(0); }

 private:
  int fd_ = -1;
  bool raised_ = false;
};

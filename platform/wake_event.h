#pragma once
// A descriptor another thread can make readable, so that a thread asleep in
// poll() wakes at once: an eventfd here; a socket pair or WSAEVENT on
// Windows.

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // -1 when the descriptor could not be made.
  int Handle() const { return fd_; }
  // Makes the descriptor readable until the next Drain(); any thread.
  void Signal();
  // Makes it unreadable again; the thread that polls on it.
  void Drain();

 private:
  int fd_ = -1;
};

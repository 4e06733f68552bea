#pragma once
// Telling systemd how the service is doing, for a unit of Type=notify with
// a watchdog: systemd names a datagram socket in NOTIFY_SOCKET (a path, or
// an abstract name written with a leading '@') and takes lines such as
// "READY=1" there. With WatchdogSec= set it also puts the time it grants in
// WATCHDOG_USEC (and the process meant in WATCHDOG_PID), and restarts the
// service when no "WATCHDOG=1" arrives within it.
//
// How the service uses it: make one notifier from the environment at
// start; call Ready() once every instrument is being polled and the broker
// connection started; Watchdog() from the polling loop every
// WatchdogInterval() / 2 while the loop is healthy, whatever the polling
// interval (a loop that hangs stops pinging, and systemd restarts it);
// Status() for the one-line summary `systemctl status` shows; Stopping()
// when SIGTERM arrives, before "offline" is published. Started by hand,
// with no NOTIFY_SOCKET, every call does nothing.
//
// The environment is outside input: the socket name and the interval are
// checked and bounded; one that does not hold is taken as absent. A send
// never blocks: a message systemd's queue cannot take is dropped.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// The interval systemd grants is bounded: an hour at most (pinging more
// often than asked is harmless), a millisecond at least (so that a broken
// value cannot make the loop spin).
inline constexpr std::chrono::microseconds kWatchdogIntervalMax = std::chrono::hours(1);
inline constexpr std::chrono::microseconds kWatchdogIntervalMin = std::chrono::milliseconds(1);
// A STATUS= text longer than this is cut.
inline constexpr std::size_t kServiceStatusMax = 200;

// WATCHDOG_USEC and WATCHDOG_PID as systemd sets them (nullptr: not set)
// for the process `self`: the interval, or zero when there is no watchdog
// for it (unset, not a number, zero, or meant for another process).
std::chrono::microseconds ParseWatchdogInterval(const char* usec, const char* pid, pid_t self);

class ServiceNotifier {
 public:
  // Does nothing: no service manager to tell.
  ServiceNotifier() = default;
  // `socketName` as NOTIFY_SOCKET holds it (nullptr or empty: none).
  ServiceNotifier(const char* socketName, std::chrono::microseconds watchdogInterval);
  // From NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID.
  static ServiceNotifier FromEnvironment();

  // A usable notification socket was named.
  bool Enabled() const { return !address_.empty(); }
  // The time systemd grants between two Watchdog() calls; zero: no
  // watchdog. Ping at half of it.
  std::chrono::microseconds WatchdogInterval() const { return watchdog_; }

  // Each sends one datagram; true when the socket took it.
  bool Ready() const;
  bool Watchdog() const;
  bool Stopping() const;
  // "STATUS=<text>", on one line: control characters become spaces, and
  // the text is cut to kServiceStatusMax bytes at most, between characters.
  bool Status(std::string_view text) const;

 private:
  bool Send(std::string_view message) const;

  // The bytes of the socket address after its family: a path, or for an
  // abstract name a NUL and the name. Empty: notifications are off.
  std::string address_;
  std::chrono::microseconds watchdog_{0};
};

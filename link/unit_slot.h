#pragma once
// One relay-unit connection, shared between the UI thread and the network
// worker.
//
// How replies travel from a relay unit to the exchanges (the worker's side
// of this is binding on any network worker):
//
//  - The worker receives at most 30 bytes per receive from a slot's socket
//    and hands them to Deliver(). Deliver() appends them to the slot's byte
//    queue (256 bytes; when full, the oldest bytes make room), then raises
//    `Received` and wakes every waiter. TCP may split or merge what the
//    instrument sent; the queue undoes both.
//  - `Received` is 1 exactly while the queue holds bytes the UI thread has
//    not taken.
//  - Before every send the UI thread calls ClearReceived(): whatever is
//    still queued belongs to an earlier exchange and is dropped.
//  - The exchanges take bytes with Take(): a reply (Transact, WaitAck) takes
//    what has arrived, at most 30 bytes, after waiting until at least the
//    bytes it asked for are there or its time-out ends; a record
//    (ReadRecord) takes exactly 12 bytes, waiting up to its time-out for the
//    rest, so one record is taken per call however the relay split the
//    stream; the first record of a stream whose length is known waits for
//    the whole stream.
//  - While a Take() waits, the socket's receive low-water mark is what it
//    still lacks (SetReceiveLowWater), so the worker's poll() wakes once the
//    reply is whole; back at 1 once no Take() waits.
//  - The worker raises `Writable` with RaiseFlag() whenever poll() reports
//    the socket writable; nothing but Reset() lowers it.
//  - Every slot's queue shares one mutex. A Take() waits on its own slot's
//    condition variable, so bytes for one unit wake only the exchange
//    waiting on that unit (the service polls many units at once); flag and
//    slot-change waits share one condition variable, woken by a delivery
//    too while any of them waits. The flags are atomics, so a reader that
//    sees a flag set also sees the bytes queued before it.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sockets.h"

struct UnitSlot {
  std::atomic<SocketHandle> Socket{kNoSocket};
  std::atomic<int> Connected{0};
  std::atomic<int> Writable{0};
  std::atomic<int> Received{0};
  // Keep-alive tries of this unit that went unanswered in a row; an answer
  // sets it back to 0. Counted by KeepAlive on the UI thread; Reset() may
  // come from the worker.
  std::atomic<int> KeepAliveMisses{0};
  // The UI thread has given the slot up; the network worker closes Socket at
  // the start of its next pass and only then lowers this again.
  std::atomic<int> CloseRequested{0};
  // The address the unit connected from, network byte order; set by the
  // worker before it raises Connected.
  std::atomic<uint32_t> PeerAddress{0};
  // The serial number the unit gave before it was let in (at most
  // kUnitSerialMax characters, NUL-terminated). Written by the worker
  // before it raises Connected, read by the UI thread after it saw
  // Connected; the UI thread never asks the unit itself.
  static constexpr std::size_t kUnitSerialMax = 19;
  char16_t Serial[kUnitSerialMax + 1] = {};

  // Worker side: queue received bytes, raise Received, wake waiters.
  void Deliver(const uint8_t* data, int count);
  // UI side: forget queued bytes and lower Received.
  void ClearReceived();
  // UI side: wait until at least `want` bytes are queued or the time-out
  // ends, then move up to `max` bytes into dest. Returns how many moved.
  // With `expected` past `want`, waits for that many (a stream of records
  // whose length is known) unless the time-out ends first.
  int Take(uint8_t* dest, int want, int max, int timeoutMs, int expected = 0);
  // Worker side, before Connected is raised: keeps the unit's serial number.
  void SetSerial(std::u16string_view serial);
  // UI side, once Connected was seen: the serial number the unit gave.
  std::u16string SerialNumber() const { return Serial; }
  // Back to a free slot (socket none, every flag and count 0, queue empty).
  // The worker resets a slot before it puts a new connection in it.
  void Reset();

 private:
  static constexpr int kQueueSize = 256;
  std::array<uint8_t, kQueueSize> queue_{};
  std::condition_variable arrived_;  // a Take() on this slot has its bytes
  int head_ = 0;
  int count_ = 0;
  int takeWant_ = 0;  // bytes a Take() waits for; 0 when none waits
  // The socket's receive low-water mark as last set: the bytes a waiting
  // Take() still lacks, so the worker is woken once they are all there
  // rather than for each byte; 1 while none waits.
  int lowWater_ = 1;
  void AwaitInSocket();
};

// Sets a flag shared with the UI thread and wakes whoever waits for it.
void RaiseFlag(std::atomic<int>& flag);

// Wakes whoever waits in BlockUntil after a slot changed hands (accepted,
// closed).
void AnnounceSlotChange();

// Blocks until `done` is true or the time-out ends; `done` is looked at
// again whenever a slot changes or bytes or a flag arrive. Returns `done`.
bool BlockUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);

// Blocks until the flag is non-zero or the time-out ends; no spinning.
// Returns whether the flag was set. Used by WaitFlag.
bool BlockOnFlag(const std::atomic<int>& flag, std::chrono::steady_clock::time_point deadline);

#include "link/unit_slot.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// One lock for every slot. Flag and slot-change waits share one wake-up;
// each slot's Take() has its own.
std::mutex slotMutex;
std::condition_variable slotChanged;
// Threads blocked on slotChanged now; with none, a delivery wakes only its
// own slot's Take().
int flagWaiters = 0;

// Counts a waiter on slotChanged for as long as it waits (slotMutex held).
class FlagWait {
 public:
  FlagWait() { ++flagWaiters; }
  ~FlagWait() { --flagWaiters; }
  FlagWait(const FlagWait&) = delete;
  FlagWait& operator=(const FlagWait&) = delete;
};

}  // namespace

void UnitSlot::Deliver(const uint8_t* data, int count) {
  bool wake;
  bool wakeFlagWaiters;
  {
    std::lock_guard lock(slotMutex);
    for (int i = 0; i < count; ++i) {
      if (count_ == kQueueSize) {  // drop the oldest byte
        head_ = (head_ + 1) % kQueueSize;
        --count_;
      }
      queue_[(head_ + count_) % kQueueSize] = data[i];
      ++count_;
    }
    if (count_ > 0) Received.store(1, std::memory_order_release);
    // A reply taken whole is woken once it is whole, not for every byte a
    // relay unit passes on as it comes off the instrument's line.
    wake = takeWant_ > 0 && count_ >= takeWant_;
    // Received may be what a flag wait waits for.
    wakeFlagWaiters = flagWaiters > 0;
  }
  if (wake) arrived_.notify_all();
  if (wakeFlagWaiters) slotChanged.notify_all();
}

void UnitSlot::ClearReceived() {
  std::lock_guard lock(slotMutex);
  head_ = 0;
  count_ = 0;
  Received.store(0, std::memory_order_release);
}

int UnitSlot::Take(uint8_t* dest, int want, int max, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(slotMutex);
  takeWant_ = want;
  arrived_.wait_until(lock, deadline, [&] { return count_ >= want; });
  takeWant_ = 0;
  int moved = std::min(count_, max);
  for (int i = 0; i < moved; ++i) dest[i] = queue_[(head_ + i) % kQueueSize];
  head_ = (head_ + moved) % kQueueSize;
  count_ -= moved;
  if (count_ == 0) Received.store(0, std::memory_order_release);
  return moved;
}

void UnitSlot::Reset() {
  {
    std::lock_guard lock(slotMutex);
    head_ = 0;
    count_ = 0;
  }
  Socket = kNoSocket;
  Connected = 0;
  Writable = 0;
  Received = 0;
  KeepAliveMisses = 0;
  CloseRequested = 0;
  PeerAddress = 0;
  SetSerial({});
}

void UnitSlot::SetSerial(std::u16string_view serial) {
  size_t length = std::min(serial.size(), kUnitSerialMax);
  std::copy_n(serial.begin(), length, Serial);
  std::fill(Serial + length, std::end(Serial), u'\0');
}

void RaiseFlag(std::atomic<int>& flag) {
  {
    std::lock_guard lock(slotMutex);
    flag.store(1, std::memory_order_release);
  }
  slotChanged.notify_all();
}

bool BlockOnFlag(const std::atomic<int>& flag, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(slotMutex);
  FlagWait counted;
  return slotChanged.wait_until(lock, deadline,
                                [&] { return flag.load(std::memory_order_acquire) != 0; });
}

void AnnounceSlotChange() {
  { std::lock_guard lock(slotMutex); }  // a waiter between its check and its sleep sees the change
  slotChanged.notify_all();
}

bool BlockUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(slotMutex);
  FlagWait counted;
  return slotChanged.wait_until(lock, deadline, done);
}

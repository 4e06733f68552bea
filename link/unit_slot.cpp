#include "link/unit_slot.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/relay_sockets.h"

namespace {

// One lock for every slot. Flag and slot-change waits share one wake-up;
// each slot's Take() has its own.
std::mutex slotMutex;
std::condition_variable slotChanged;
// Threads blocked on slotChanged now; with none, a delivery wakes only its
// own slot's Take().
int flagWaiters = 0;
// How long a Take() that timed out waits for the worker to fetch bytes the
// low-water mark held back; the worker is woken at once, so this is only
// reached when it is stuck.
constexpr std::chrono::milliseconds kHeldBytesWait{100};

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
    AwaitInSocket();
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

int UnitSlot::Take(uint8_t* dest, int want, int max, int timeoutMs, int expected) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(slotMutex);
  takeWant_ = std::clamp(std::max(want, expected), 1, kQueueSize);
  AwaitInSocket();
  const auto whole = [&] { return count_ >= takeWant_; };
  if (!arrived_.wait_until(lock, deadline, whole) && lowWater_ > 1) {
    // Bytes short of the mark are still in the socket: they are what came,
    // and the worker fetches them once the mark is down to them.
    if (const int held = UnreadBytes(Socket.load()); held > 0) {
      takeWant_ = std::min(count_ + held, kQueueSize);
      AwaitInSocket();
      arrived_.wait_for(lock, kHeldBytesWait, whole);
    }
  }
  takeWant_ = 0;
  AwaitInSocket();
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
    lowWater_ = 1;  // a new socket starts at 1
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

// Called with slotMutex held, after takeWant_ or count_ changed.
void UnitSlot::AwaitInSocket() {
  const int lacking = std::max(takeWant_ - count_, 1);
  if (lacking == lowWater_) return;
  SetReceiveLowWater(Socket.load(), lacking);
  lowWater_ = lacking;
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

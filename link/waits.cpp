// WaitFlag, WaitIdle, KeepAlive and the keep-alive step of a page poll.

#include <chrono>
#include <cstring>

#include "link/exchanges.h"
#include "link/instrument_link.h"
#include "platform/message_pump.h"
#include "platform/responder.h"
#include "protocol/codes.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr int kWaitCursorAfterMs = 500;
constexpr int kIdleWaitMs = 200;
constexpr int kKeepAliveWaitMs = 100;
// Unanswered keep-alives in a row, on one unit, that make it failed; an
// answer starts the count afresh, so a miss now and then on a busy network
// never adds up to a fault.
constexpr int kKeepAliveMissLimit = 1;

}  // namespace

bool WaitFlag(const std::atomic<int>& flag, int timeoutMs) {
  auto start = Clock::now();
  auto deadline = start + Ms(timeoutMs);
  if (timeoutMs <= kWaitCursorAfterMs) return BlockOnFlag(flag, deadline);
  if (BlockOnFlag(flag, start + Ms(kWaitCursorAfterMs))) return true;
  CurrentResponder().BeginWaitCursor();
  bool set = BlockOnFlag(flag, deadline);
  CurrentResponder().EndWaitCursor();
  return set;
}

bool WaitIdle() {
  auto deadline = Clock::now() + Ms(kIdleWaitMs);
  int waitMs = 0;  // the first pass only runs what is queued already
  for (;;) {
    PumpMessages(waitMs);
    if (!TheLink || !TheLink->BusyPoll) return true;
    auto left = std::chrono::ceil<Ms>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    waitMs = static_cast<int>(left);
  }
}

void KeepAlive() {
  std::memset(ReplyBuffer, 0, sizeof ReplyBuffer);
  int u = KeepAliveUnit;
  if (!TheLink || u < 0 || u >= kUnitSlots) return;
  UnitSlot& unit = TheLink->Units[u];
  if (unit.Connected.load() != 1) return;
  if (!WaitFlag(unit.Writable, kKeepAliveWaitMs)) return FaultUnit(u);
  for (;;) {
    unit.ClearReceived();
    if (SendBytes(unit.Socket, &kKeepAlive, 1) != 1) return FaultUnit(u);
    if (WaitFlag(unit.Received, kKeepAliveWaitMs)) {
      unit.ClearReceived();  // the answer carries nothing for anyone
      unit.KeepAliveMisses = 0;
      return;
    }
    if (++unit.KeepAliveMisses > kKeepAliveMissLimit) {
      unit.KeepAliveMisses = 0;
      return FaultUnit(u);
    }
    if (!WaitFlag(unit.Writable, kKeepAliveWaitMs)) return FaultUnit(u);
  }
}

bool KeepAliveStep() {
  if (!TheLink || TheLink->BusyLong) return false;
  if (TheLink->NetworkEnabled == 1 && TheLink->UnitCount > 0) {
    if (KeepAliveUnit >= kUnitSlots || KeepAliveUnit < 0) KeepAliveUnit = 0;
    TheLink->BusyPoll = 1;
    KeepAlive();
    ++KeepAliveUnit;
    TheLink->BusyPoll = 0;
  }
  return true;
}

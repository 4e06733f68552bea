// WaitFlag, WaitIdle, KeepAlive and the keep-alive step of a page poll.

#include <chrono>
#include <cstring>

#include "link/exchanges.h"
#include "link/busy_guards.h"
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

// A unit that no longer answers its keep-alives gives its slot up at once,
// on whichever page polls, so that a peer that stopped talking cannot hold
// a slot. NetFault tells the Connection page to rescan; FailedUnit stays
// -1, since the slot may already hold another unit by the time it looks.
void DropUnit(InstrumentLink& link, int u) {
  CloseUnit(link, u);
  link.FailedUnit = -1;
  link.NetFault = true;
}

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

bool WaitIdle(InstrumentLink& link) {
  Operation nestedWait(link);
  auto deadline = Clock::now() + Ms(kIdleWaitMs);
  int waitMs = 0;  // the first pass only runs what is queued already
  for (;;) {
    PumpMessages(waitMs);
    if (!link.BusyPoll) return true;
    auto left = std::chrono::ceil<Ms>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    waitMs = static_cast<int>(left);
  }
}

void KeepAlive(InstrumentLink& link) {
  std::memset(link.ReplyBuffer, 0, sizeof link.ReplyBuffer);
  int u = link.KeepAliveUnit;
  if (u < 0 || u >= kUnitSlots) return;
  UnitSlot& unit = link.Units[u];
  if (unit.Connected.load() != 1) return;
  if (!WaitFlag(unit.Writable, kKeepAliveWaitMs)) return DropUnit(link, u);
  for (;;) {
    unit.ClearReceived();
    if (SendBytes(unit.Socket, &kKeepAlive, 1) != 1) return DropUnit(link, u);
    if (WaitFlag(unit.Received, kKeepAliveWaitMs)) {
      unit.ClearReceived();  // the answer carries nothing for anyone
      unit.KeepAliveMisses = 0;
      return;
    }
    if (++unit.KeepAliveMisses > kKeepAliveMissLimit) {
      unit.KeepAliveMisses = 0;
      return DropUnit(link, u);
    }
    if (!WaitFlag(unit.Writable, kKeepAliveWaitMs)) return DropUnit(link, u);
  }
}

bool KeepAliveStep(InstrumentLink& link) {
  if (link.BusyLong) return false;
  if (link.NetworkEnabled == 1 && link.UnitCount > 0) {
    if (link.KeepAliveUnit >= kUnitSlots || link.KeepAliveUnit < 0) link.KeepAliveUnit = 0;
    {
      SingleExchange exchange(link);
      KeepAlive(link);
    }
    ++link.KeepAliveUnit;
  }
  return true;
}

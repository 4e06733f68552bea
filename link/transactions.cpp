// Transact, SendText, WaitAck, SendCode and ReadRecord in both modes.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "link/exchanges.h"
#include "link/instrument_link.h"
#include "protocol/codes.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serial exchanges only: over a relay unit a frame is sent once.
constexpr int kAttempts = 5;
constexpr int kRecordSize = 12;
constexpr int kAckWaitMs = 200;
constexpr int kReplyWaitMs = 200;
constexpr int kWritableWaitMs = 100;
constexpr int kCodeWritableWaitMs = 500;
constexpr int kRecordWaitMs = 500;
// A queue this long is not an acknowledgement but a runaway line.
constexpr int kMaxAckQueue = 1999;

// The length is found by the terminating zero, so a frame must end with one and cannot carry a
// zero byte inside.
int FrameLength(const uint8_t* frame) {
  return static_cast<int>(std::strlen(reinterpret_cast<const char*>(frame)));
}

void ZeroReply(InstrumentLink& link) { std::memset(link.ReplyBuffer, 0, sizeof link.ReplyBuffer); }

bool SerialMode(const InstrumentLink& link) { return link.NetworkMode == 0; }

SerialIo* LinkPort(InstrumentLink& link) { return link.SerialHandle.get(); }

// The current relay unit, or nullptr when it is not connected.
UnitSlot* ConnectedUnit(InstrumentLink& link) {
  int u = link.CurrentUnit;
  // Checked before indexing, so a CurrentUnit outside the slots counts as not connected.
  if (u < 0 || u >= kUnitSlots) return nullptr;
  UnitSlot& unit = link.SharedUnits ? link.SharedUnits[u] : link.Units[u];
  return unit.Connected.load() == 1 ? &unit : nullptr;
}

void FaultCurrentUnit(InstrumentLink& link) { FaultUnit(link, link.CurrentUnit); }

uint8_t* TransactSerial(InstrumentLink& link, const uint8_t* frame, int replyLength) {
  SerialIo* port = LinkPort(link);
  if (!port) return nullptr;
  return TransactOn(*port, link.ReplyBuffer, frame, replyLength);
}

// Silence gives nullptr here, whereas the serial path gives back a zeroed buffer. Received bytes
// are cleared before the send, not after it, so that an old reply is not taken for this one and a
// quick new one is not lost.
uint8_t* TransactNetwork(InstrumentLink& link, const uint8_t* frame, int length, int replyLength) {
  ZeroReply(link);
  UnitSlot* unit = ConnectedUnit(link);
  if (!unit) return nullptr;
  unit->ClearReceived();
  if (SendBytes(unit->Socket, frame, length) < 0) {
    FaultCurrentUnit(link);
    return nullptr;
  }
  int got = unit->Take(link.ReplyBuffer, replyLength, kReplySize, kReplyWaitMs);
  return got > 0 ? link.ReplyBuffer : nullptr;
}

// Waits for kAck among whatever else arrives: with two bytes queued, the second being kAck, the
// first pass drops one and the second pass succeeds. The queue is looked at before the deadline,
// so even a time-out of 0 gets one look. A line error ends the wait at once.
bool WaitAckSerial(SerialIo* port, int timeoutMs) {
  if (!port) return false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    PortStatus status = port->ClearErrors();
    if (status.errors) return false;
    bool readable = status.inputQueue >= 1 && status.inputQueue <= kMaxAckQueue;
    if (readable) {
      uint8_t byte = 0;
      if (port->Read(&byte, 1) == 1 && byte == kAck) return true;
      // Any other byte is dropped; a peer that never stops sending must not
      // hold the wait past its time-out.
    }
    // Rounded up, so that a remaining 0.3 ms becomes a wait of 1 ms instead of counting as
    // expired.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // More bytes may already be queued, so look again before blocking.
    if (readable) continue;
    if (status.inputQueue > kMaxAckQueue) {
      // A runaway queue is not read; look at the error state now and then
      // until the time is up.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
    } else {
      port->WaitForInput(static_cast<int>(left));  // block for input or an error
    }
  }
}

// Unlike the serial wait, this takes once and judges the first byte alone: anything else ahead of
// kAck means failure. It also overwrites ReplyBuffer, so a reply that Transact returned earlier
// must be used or copied before this runs.
bool WaitAckNetwork(InstrumentLink& link, int timeoutMs) {
  UnitSlot* unit = ConnectedUnit(link);
  if (!unit) return false;
  int got = unit->Take(link.ReplyBuffer, 1, kReplySize, timeoutMs);
  return got > 0 && link.ReplyBuffer[0] == kAck;
}

bool SendTextSerial(InstrumentLink& link, const uint8_t* frame, int length, bool waitAck) {
  SerialIo* port = LinkPort(link);
  if (!port) return false;
  // Drops input left from an earlier exchange, whose late kAck would otherwise confirm this frame.
  port->Purge();
  if (port->Write(frame, length) < length) return false;
  return !waitAck || WaitAckSerial(port, kAckWaitMs);
}

bool SendTextNetwork(InstrumentLink& link, const uint8_t* frame, int length, bool waitAck) {
  UnitSlot* unit = ConnectedUnit(link);
  if (!unit) return false;
  // A unit that stays unwritable fails the send without being faulted; only a failed send does
  // that.
  if (!WaitFlag(unit->Writable, kWritableWaitMs)) return false;
  unit->ClearReceived();
  if (SendBytes(unit->Socket, frame, length) != length) {
    FaultCurrentUnit(link);
    return false;
  }
  return !waitAck || WaitAckNetwork(link, kAckWaitMs);
}

bool SendCodeNetwork(InstrumentLink& link, uint8_t code) {
  UnitSlot* unit = ConnectedUnit(link);
  if (!unit) return false;
  if (!WaitFlag(unit->Writable, kCodeWritableWaitMs)) return false;
  unit->ClearReceived();
  if (SendBytes(unit->Socket, &code, 1) != 1) {
    FaultCurrentUnit(link);
    return false;
  }
  return true;
}

}  // namespace

// Each attempt purges the port, zeroes the buffer and sends the whole frame again, so the
// instrument may receive one frame up to five times. A failed write gives nullptr at once, without
// another attempt. Short replies are retried until the last attempt, whose buffer is returned as
// it is: after complete silence it holds only zeros, so a non-null result alone does not prove an
// answer.
uint8_t* TransactOn(SerialIo& port, uint8_t (&reply)[kReplySize], const uint8_t* frame, int replyLength) {
  replyLength = std::clamp(replyLength, 1, kReplySize);
  const int length = FrameLength(frame);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    bool last = attempt == kAttempts;
    port.Purge();
    std::memset(reply, 0, sizeof reply);
    if (port.Write(frame, length) < length) return nullptr;
    // The first byte is read separately, so a silent instrument costs one read time-out per
    // attempt, not two.
    if (port.Read(reply, 1) < 1 && !last) continue;
    if (port.Read(reply + 1, replyLength - 1) < replyLength - 1 && !last) continue;
    return reply;
  }
  return reply;
}

uint8_t* Transact(InstrumentLink& link, const uint8_t* frame, int replyLength) {
  replyLength = std::clamp(replyLength, 1, kReplySize);
  int length = FrameLength(frame);
  return SerialMode(link) ? TransactSerial(link, frame, replyLength)
                          : TransactNetwork(link, frame, length, replyLength);
}

// Exceptions from either path become false, so callers have a single failure to handle.
bool SendText(InstrumentLink& link, const uint8_t* frame, bool waitAck) {
  try {
    int length = FrameLength(frame);
    return SerialMode(link) ? SendTextSerial(link, frame, length, waitAck)
                            : SendTextNetwork(link, frame, length, waitAck);
  } catch (...) {
    return false;
  }
}

bool WaitAck(InstrumentLink& link, SerialIo* port, int timeoutMs) {
  try {
    return SerialMode(link) ? WaitAckSerial(port, timeoutMs) : WaitAckNetwork(link, timeoutMs);
  } catch (...) {
    return false;
  }
}

// Ignores the link's mode, unlike WaitAck, so a port can be probed while NetworkMode selects a
// relay unit.
bool WaitAckOnPort(SerialIo* port, int timeoutMs) {
  try {
    return WaitAckSerial(port, timeoutMs);
  } catch (...) {
    return false;
  }
}

bool SendCode(InstrumentLink& link, bool goOn) {
  // The serial line gets both bytes, the relay unit only the first, without kCr.
  const uint8_t code[2] = {goOn ? kAck : kStop, kCr};
  try {
    if (SerialMode(link)) {
      SerialIo* port = LinkPort(link);
      return port && port->Write(code, 2) == 2;
    }
    return SendCodeNetwork(link, code[0]);
  } catch (...) {
    if (!SerialMode(link)) FaultCurrentUnit(link);
    return false;
  }
}

uint8_t* ReadRecord(InstrumentLink& link, int expected) {
  ZeroReply(link);
  // An expected count below one record is raised to 12, while 600 stays 600. Either way a single
  // 12-byte record is returned, and a shorter one gives nullptr.
  expected = std::max(expected, kRecordSize);
  if (SerialMode(link)) {
    SerialIo* port = LinkPort(link);
    return port && port->ReadExpecting(link.ReplyBuffer, kRecordSize, expected) == kRecordSize
               ? link.ReplyBuffer
               : nullptr;
  }
  UnitSlot* unit = ConnectedUnit(link);
  if (!unit) return nullptr;
  return unit->Take(link.ReplyBuffer, kRecordSize, kRecordSize, kRecordWaitMs, expected) == kRecordSize
             ? link.ReplyBuffer
             : nullptr;
}

// Meant for use after a failed exchange, to tell a lost instrument from a silent one. Over serial
// it calls ClearErrors, so a pending line error also counts as gone.
bool InstrumentGone(InstrumentLink& link) {
  if (SerialMode(link)) {
    SerialIo* port = LinkPort(link);
    return !link.LinkOpen || !port || port->ClearErrors().errors;
  }
  const int u = link.CurrentUnit;
  // NetFault is shared by the slots, so FailedUnit must match too: a fault on slot 3 does not make
  // slot 1 count as gone.
  return !ConnectedUnit(link) || (link.NetFault.load() && link.FailedUnit.load() == u);
}

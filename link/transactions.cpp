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

constexpr int kAttempts = 5;
constexpr int kRecordSize = 12;
constexpr int kAckWaitMs = 200;
constexpr int kReplyWaitMs = 200;
constexpr int kWritableWaitMs = 100;
constexpr int kCodeWritableWaitMs = 500;
constexpr int kRecordWaitMs = 500;
// A queue this long is not an acknowledgement but a runaway line.
constexpr int kMaxAckQueue = 1999;

int FrameLength(const uint8_t* frame) {
  return static_cast<int>(std::strlen(reinterpret_cast<const char*>(frame)));
}

void ZeroReply() { std::memset(ReplyBuffer, 0, sizeof ReplyBuffer); }

bool SerialMode() { return TheLink->NetworkMode == 0; }

SerialIo* LinkPort() { return TheLink->SerialHandle.get(); }

void PurgeAndClear(SerialIo& port) {
  port.Purge();
  port.ClearErrors();
}

// The current relay unit, or nullptr when it is not connected.
UnitSlot* ConnectedUnit() {
  int u = TheLink->CurrentUnit;
  if (u < 0 || u >= kUnitSlots) return nullptr;
  UnitSlot& unit = TheLink->Units[u];
  return unit.Connected.load() == 1 ? &unit : nullptr;
}

void FaultCurrentUnit() { FaultUnit(TheLink->CurrentUnit); }

uint8_t* TransactSerial(const uint8_t* frame, int length, int replyLength) {
  SerialIo* port = LinkPort();
  if (!port) return nullptr;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    bool last = attempt == kAttempts;
    PurgeAndClear(*port);
    ZeroReply();
    if (port->Write(frame, length) < length) return nullptr;
    if (port->Read(ReplyBuffer, 1) < 1 && !last) continue;
    if (port->Read(ReplyBuffer + 1, replyLength - 1) < replyLength - 1 && !last) continue;
    return ReplyBuffer;
  }
  return ReplyBuffer;
}

uint8_t* TransactNetwork(const uint8_t* frame, int length, int replyLength) {
  ZeroReply();
  UnitSlot* unit = ConnectedUnit();
  if (!unit) return nullptr;
  unit->ClearReceived();
  if (SendBytes(unit->Socket, frame, length) < 0) {
    FaultCurrentUnit();
    return nullptr;
  }
  int got = unit->Take(ReplyBuffer, replyLength, kReplySize, kReplyWaitMs);
  return got > 0 ? ReplyBuffer : nullptr;
}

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
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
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

bool WaitAckNetwork(int timeoutMs) {
  UnitSlot* unit = ConnectedUnit();
  if (!unit) return false;
  int got = unit->Take(ReplyBuffer, 1, kReplySize, timeoutMs);
  return got > 0 && ReplyBuffer[0] == kAck;
}

bool SendTextSerial(const uint8_t* frame, int length, bool waitAck) {
  SerialIo* port = LinkPort();
  if (!port) return false;
  PurgeAndClear(*port);
  if (port->Write(frame, length) < length) return false;
  return !waitAck || WaitAck(port, kAckWaitMs);
}

bool SendTextNetwork(const uint8_t* frame, int length, bool waitAck) {
  UnitSlot* unit = ConnectedUnit();
  if (!unit) return false;
  if (!WaitFlag(unit->Writable, kWritableWaitMs)) return false;
  unit->ClearReceived();
  if (SendBytes(unit->Socket, frame, length) != length) {
    FaultCurrentUnit();
    return false;
  }
  return !waitAck || WaitAck(nullptr, kAckWaitMs);
}

bool SendCodeNetwork(uint8_t code) {
  UnitSlot* unit = ConnectedUnit();
  if (!unit) return false;
  if (!WaitFlag(unit->Writable, kCodeWritableWaitMs)) return false;
  unit->ClearReceived();
  if (SendBytes(unit->Socket, &code, 1) != 1) {
    FaultCurrentUnit();
    return false;
  }
  return true;
}

}  // namespace

uint8_t* Transact(const uint8_t* frame, int replyLength) {
  if (!TheLink) return nullptr;
  replyLength = std::clamp(replyLength, 1, kReplySize);
  int length = FrameLength(frame);
  return SerialMode() ? TransactSerial(frame, length, replyLength)
                      : TransactNetwork(frame, length, replyLength);
}

bool SendText(const uint8_t* frame, bool waitAck) {
  if (!TheLink) return false;
  try {
    int length = FrameLength(frame);
    return SerialMode() ? SendTextSerial(frame, length, waitAck)
                        : SendTextNetwork(frame, length, waitAck);
  } catch (...) {
    return false;
  }
}

bool WaitAck(SerialIo* port, int timeoutMs) {
  try {
    if (!TheLink || SerialMode()) return WaitAckSerial(port, timeoutMs);
    return WaitAckNetwork(timeoutMs);
  } catch (...) {
    return false;
  }
}

bool WaitAckOnPort(SerialIo* port, int timeoutMs) {
  try {
    return WaitAckSerial(port, timeoutMs);
  } catch (...) {
    return false;
  }
}

bool SendCode(bool goOn) {
  if (!TheLink) return false;
  const uint8_t code[2] = {goOn ? kAck : kStop, kCr};
  try {
    if (SerialMode()) {
      SerialIo* port = LinkPort();
      return port && port->Write(code, 2) == 2;
    }
    return SendCodeNetwork(code[0]);
  } catch (...) {
    if (!SerialMode()) FaultCurrentUnit();
    return false;
  }
}

uint8_t* ReadRecord() {
  ZeroReply();
  if (!TheLink) return nullptr;
  if (SerialMode()) {
    SerialIo* port = LinkPort();
    return port && port->Read(ReplyBuffer, kRecordSize) == kRecordSize ? ReplyBuffer : nullptr;
  }
  UnitSlot* unit = ConnectedUnit();
  if (!unit) return nullptr;
  return unit->Take(ReplyBuffer, kRecordSize, kRecordSize, kRecordWaitMs) == kRecordSize
             ? ReplyBuffer
             : nullptr;
}

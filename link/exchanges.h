#pragma once
// The only routines that move bytes to and from the current instrument: over
// the serial port when NetworkMode is 0, over the socket of relay unit
// CurrentUnit when it is 1. They run on the UI thread and block it.

#include <atomic>
#include <cstdint>

#include "link/instrument_link.h"
#include "platform/serial_io.h"

// Sends the frame (bytes up to its NUL) and reads an n-byte reply (1 to 30)
// into ReplyBuffer. Over a serial port: five attempts, each purging first;
// after the fifth the buffer is returned with whatever arrived. Returns
// ReplyBuffer, or nullptr when nothing usable came.
uint8_t* Transact(InstrumentLink& link, const uint8_t* frame, int replyLength);

// The serial exchange of Transact on a port of its own (the scan asks each
// port over a channel it opens for the question), into `reply`.
uint8_t* TransactOn(SerialIo& port, uint8_t (&reply)[kReplySize], const uint8_t* frame, int replyLength);

// Whether the current instrument is gone: its serial port reports the
// device lost, or its relay unit is no longer connected or has failed.
bool InstrumentGone(InstrumentLink& link);

// Sends the frame; with waitAck, also waits 200 ms for the acknowledgement.
bool SendText(InstrumentLink& link, const uint8_t* frame, bool waitAck);

// Waits for the acknowledgement byte. Serial mode reads from the given port
// (the port search uses it on a port that is not yet the link's).
bool WaitAck(InstrumentLink& link, SerialIo* port, int timeoutMs);

// The serial wait of WaitAck on this port, whatever the current instrument
// is: the port search probes ports of its own also while a relay unit's
// instrument is current.
bool WaitAckOnPort(SerialIo* port, int timeoutMs);

// Sends go-on (0xA6) or stop (0xAA) inside a record stream; over a serial
// port followed by 0x0D.
bool SendCode(InstrumentLink& link, bool goOn);

// One 12-byte record of a stream into ReplyBuffer, or nullptr. With
// `expected` past one record, waits (within the record's time-out) for that
// many bytes of the stream, and the next records are taken from them.
uint8_t* ReadRecord(InstrumentLink& link, int expected = 0);

// Waits up to the time-out for a flag the network worker raises. Shows the
// wait cursor once 500 ms have passed. Runs no window messages.
bool WaitFlag(const std::atomic<int>& flag, int timeoutMs);

// Lets queued window messages run until BusyPoll is clear or 200 ms passed.
// Returns whether BusyPoll is clear.
bool WaitIdle(InstrumentLink& link);

// Keep-alive for relay unit KeepAliveUnit. A unit that fails it is closed
// (CloseUnit) at once and NetFault set, with FailedUnit -1: its slot may
// hold another unit by the time anyone looks.
void KeepAlive(InstrumentLink& link);

// The first step of the Batch, Rate, Input and Connection pages' PollTick:
// returns false when BusyLong is set (the tick does nothing at all);
// otherwise visits one relay-unit slot with a keep-alive when network access
// is on and units are connected, and returns true.
bool KeepAliveStep(InstrumentLink& link);

#pragma once
// The conversations with the current instrument that take more than one
// frame or decode a reply: the settings and reading streams, the lock
// query, a factor write. Frames are built in the session's FrameBuffer with
// the protocol's builders.

#include <cstdint>

#include "link/instrument_link.h"
#include "protocol/instrument_settings.h"
#include "protocol/reading_set.h"
#include "protocol/value_field.h"

// Reads the settings stream into `settings`; true when it ended properly
// (settings.loaded is then 1).
bool ReadSettings(InstrumentLink& link, InstrumentSettings& settings);

// Reads the 12-byte records the instrument streams after 0x27 0x0D (sent by
// the page) until the end record 'm'. Readings not in the stream keep their
// text and present byte. Returns true when the stream ended with 'm'. The
// read is one exchange: BusyPoll is set meanwhile.
bool ReadReadings(InstrumentLink& link, ReadingSet& readings);

// Asks for the lock state (0x22 0x0D) and decodes the reply; a missing or
// invalid reply is kNoAnswer.
int ReadLockState(InstrumentLink& link);

// Sends 0x14 ('0' + n) field 0x0D; true when the instrument accepted it with
// 0xA6.
bool SendFactor(InstrumentLink& link, int n, const uint8_t field[kValueFieldSize]);

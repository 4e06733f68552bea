#pragma once
// Instrument numbers ("#1", "#2", ...) name the simulated instruments of one
// process in the frame log and in the names of their port links, so they are
// unique within the process whatever carries the instrument.

namespace sim {

// `wanted` when above 0 (later automatic numbers then skip past it), else the
// next free number.
int TakeInstrumentNumber(int wanted);

}  // namespace sim

#pragma once
// One batch as the tool saw it, from the readings it polled: what was
// delivered, when, on which instrument, against which target and with which
// settings. Counts and totals keep the text the instrument showed ("250.0",
// "HIGH"), never a number re-encoded from it.

#include <chrono>
#include <cstdint>
#include <string>

using WallClock = std::chrono::system_clock;

// How a batch ended.
enum class BatchEnding {
  Completed,       // the instrument reached End at its target
  Stopped,         // stopped after counting began
  Reset,           // reset after counting began
  InstrumentLost,  // the instrument went away while the batch ran
  Unseen,          // missed polls hid the end: the next poll found a new batch running
};

// The batch settings in force when the batch began, as the instrument
// showed them; empty texts when they could not be read.
struct BatchSettings {
  std::string scaleFactor;    // batch scale factor
  std::string decimalPlaces;  // batch decimal places
  std::string prebatch;       // prebatch quantity
  std::string correction;     // batch correction: "Off" or "Auto", and its value
  std::string digest;         // SHA-256 (hex) of the whole settings block read
};

struct BatchRecord {
  std::int64_t number = 0;  // the record number in "Batches.db"; 0 until stored
  std::string serial;
  std::string name;  // the friendly name when the batch began
  WallClock::time_point start{};
  // False when the batch was already running when the tool first saw it:
  // it began before `start` ("before HH:MM:SS").
  bool startSeen = true;
  WallClock::time_point end{};
  // False when polls were missed across the end: it ended after the last
  // poll that saw it running and by `end`; unless it ended at End (which
  // holds the final count), `count` is the last count seen running.
  bool endSeen = true;
  std::string target;        // batch target
  std::string count;         // final batch count
  std::string totalAtStart;  // total count when the batch began (empty: not seen)
  std::string totalAtEnd;    // total count when it ended
  BatchEnding ending = BatchEnding::Completed;
  BatchSettings settings;
  std::string user;     // the operating-system user running the program
  std::string host;     // the computer's host name
  std::string program;  // "kessor-usb", "kessor-cli watch" or "kessor-cli serve"
};

#pragma once
// The live readings of one page, and the stream that fills them.

#include <cstdint>
#include <string>

struct Reading {
  std::string text;
  uint8_t present = 0;
};

struct ReadingSet {
  Reading batchCount;   // reading '3'
  Reading batchStatus;  // reading '2'
  Reading batchTarget;  // reading '4'
  Reading totalCount;   // reading '1'
  Reading rate;         // reading '0'
};

// Reads the 12-byte records the instrument streams after 0x27 0x0D (sent by
// the page) until the end record 'm'. Readings not in the stream keep their
// text and present byte. Returns true when the stream ended with 'm'.
bool ReadReadings(ReadingSet& readings);

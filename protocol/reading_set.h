#pragma once
// The live readings of one page.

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

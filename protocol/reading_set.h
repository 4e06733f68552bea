#pragma once
// The live readings of one page.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The batch status texts, by the state digit of the status record ('0' to
// '4'); what the Run page, CSV lines and readings messages show.
inline constexpr std::array<std::string_view, 5> kBatchStatusTexts = {"Stopped", "Reset", "Batch", "Prebatch",
                                                                     "End"};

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

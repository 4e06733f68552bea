#pragma once
// A relay-unit connection for tests of the network mode: a TCP connection
// over loopback whose tool end sits in a link slot, and a small driver that
// does for that slot what the network worker does (queue received bytes,
// raise Received and Writable). The far end is left to the test.

#include <atomic>
#include <thread>

#include "link/unit_slot.h"

class RelayPair {
 public:
  // Connects a loopback pair and puts the tool end into `slot`
  // (Connected 1). With raiseWritable false the driver never reports the
  // socket writable.
  explicit RelayPair(UnitSlot& slot, bool raiseWritable = true);
  ~RelayPair();
  RelayPair(const RelayPair&) = delete;
  RelayPair& operator=(const RelayPair&) = delete;

  // The relay unit's end of the connection.
  int farEnd() const { return far_; }
  // Closes the relay unit's end (the unit went away).
  void CloseFarEnd();

 private:
  void Drive();

  UnitSlot& slot_;
  bool raiseWritable_;
  int near_ = -1;
  int far_ = -1;
  int wake_[2] = {-1, -1};
  std::thread driver_;
};

#pragma once
// The busy state as scopes, so that every exit path undoes what it set.
//
// BusyPoll marks one exchange in progress (the tab strip then keeps the Run
// page, the page timer posts no PollTick). BusyLong marks an operation of
// several exchanges (pages skip their PollTick work). Both kinds of scope,
// and every wait that lets window messages run, also count in
// OperationDepth, so that device events wait for them to end.

#include "link/instrument_link.h"

// Counts a scope in OperationDepth; the last one to end tells the owner.
class Operation {
 public:
  explicit Operation(InstrumentLink& link) : link_(link) { ++link_.OperationDepth; }
  ~Operation() {
    if (--link_.OperationDepth == 0 && link_.OperationsEnded) link_.OperationsEnded();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  InstrumentLink& link_;
};

class SingleExchange {
 public:
  explicit SingleExchange(InstrumentLink& link) : link_(link), operation_(link) { link_.BusyPoll = 1; }
  ~SingleExchange() { link_.BusyPoll = 0; }
  SingleExchange(const SingleExchange&) = delete;
  SingleExchange& operator=(const SingleExchange&) = delete;

 private:
  InstrumentLink& link_;
  Operation operation_;
};

// BusyLong for the life of the scope, cleared at its end.
class LongExchange {
 public:
  explicit LongExchange(InstrumentLink& link) : link_(link), operation_(link) { link_.BusyLong = 1; }
  ~LongExchange() { link_.BusyLong = 0; }
  LongExchange(const LongExchange&) = delete;
  LongExchange& operator=(const LongExchange&) = delete;

 private:
  InstrumentLink& link_;
  Operation operation_;
};

// A group of settings writes is under way: the tab strip holds a change of
// page until it ends, so that no other page reads or writes meanwhile.
class WriteUnderWay {
 public:
  explicit WriteUnderWay(InstrumentLink& link) : link_(link) { ++link_.WritesUnderWay; }
  ~WriteUnderWay() { --link_.WritesUnderWay; }
  WriteUnderWay(const WriteUnderWay&) = delete;
  WriteUnderWay& operator=(const WriteUnderWay&) = delete;

 private:
  InstrumentLink& link_;
};

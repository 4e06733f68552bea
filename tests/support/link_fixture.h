#pragma once
// A fresh instrument session for each test, over a name table in memory.

#include <gtest/gtest.h>

#include "link/instrument_link.h"
#include "link/serial_connection.h"
#include "tests/support/memory_names.h"
#include "tests/support/recording_responder.h"

class LinkTest : public ::testing::Test {
 protected:
  void TearDown() override { ClosePort(link_); }

  InstrumentLink& link() { return link_; }

  RecordingResponder responder;
  MemoryNames names;

 private:
  InstrumentLink link_{names};
};

#pragma once
// A fresh link and fresh process-wide link state for each test.

#include <gtest/gtest.h>

#include <memory>

#include "link/instrument_link.h"
#include "link/serial_connection.h"
#include "tests/support/recording_responder.h"

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = std::make_unique<InstrumentLink>();
    TheLink = link_.get();
    std::fill(std::begin(ReplyBuffer), std::end(ReplyBuffer), 0);
    DeviceList.clear();
    LinkOpen = false;
    NetFault = false;
    FailedUnit = -1;
    NewUnit = false;
    KeepAliveUnit = 0;
    CurrentNameIndex = -1;
  }
  void TearDown() override {
    ClosePort();
    TheLink = nullptr;
    link_.reset();
  }

  InstrumentLink& link() { return *link_; }

  RecordingResponder responder;

 private:
  std::unique_ptr<InstrumentLink> link_;
};

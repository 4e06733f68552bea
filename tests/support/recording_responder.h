#pragma once
// A responder that records message boxes and the wait-cursor level instead of
// showing anything.

#include <string>
#include <vector>

#include "platform/responder.h"

class RecordingResponder : public Responder {
 public:
  RecordingResponder() { SetResponder(this); }
  ~RecordingResponder() override { SetResponder(nullptr); }

  void ShowMessage(const std::u16string& text) override { messages.push_back(text); }
  void BeginWaitCursor() override { ++waitCursorShown; ++waitCursorLevel; }
  void EndWaitCursor() override { --waitCursorLevel; }

  std::vector<std::u16string> messages;
  int waitCursorShown = 0;
  int waitCursorLevel = 0;
};

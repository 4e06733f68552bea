#pragma once
// Message boxes and the wait cursor with Qt Widgets.

#include "platform/responder.h"

class QtResponder : public Responder {
 public:
  void ShowMessage(const std::u16string& text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
};

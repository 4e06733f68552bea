#pragma once
// Message boxes and the wait cursor with Qt Widgets.

#include <QString>

#include "platform/responder.h"

class QtResponder : public Responder {
 public:
  // Message boxes carry the application's name as their caption. It is
  // given here rather than as Qt's application display name, which Qt
  // would append to every window title on X11.
  explicit QtResponder(QString caption = {}) : caption_(std::move(caption)) {}
  using Responder::ShowMessage;
  void ShowMessage(const std::u16string& text, MessageIcon icon) override;
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;

 private:
  QString caption_;
};

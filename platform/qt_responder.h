#pragma once
// Message boxes, the file dialog and the wait cursor with Qt Widgets.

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
  std::u16string ChooseSaveFile(const std::u16string& caption, const std::u16string& filter,
                                const std::u16string& folder) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;

 private:
  QString caption_;
};

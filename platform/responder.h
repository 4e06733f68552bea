#pragma once
// What the program shows the operator outside its dialogs: message boxes, the
// file dialog and the application wait cursor. The dialog framework installs the Qt responder;
// tests install one that records and answers.

#include <string>

// The picture beside a message box's text.
enum class MessageIcon { None, Warning, Error };

class Responder {
 public:
  virtual ~Responder() = default;
  // A message box with an OK button only.
  void ShowMessage(const std::u16string& text) { ShowMessage(text, MessageIcon::None); }
  virtual void ShowMessage(const std::u16string& text, MessageIcon icon) = 0;
  // A question box with Yes and No buttons; true for Yes.
  virtual bool AskYesNo(const std::u16string& text, const std::u16string& caption) = 0;
  // A file to write, chosen by the operator, starting in `folder`;
  // `filter` in Qt's form ("CSV files (*.csv)"). Empty when cancelled. An
  // existing file is not questioned: the caller decides what writing to it
  // means.
  virtual std::u16string ChooseSaveFile(const std::u16string& caption, const std::u16string& filter,
                                        const std::u16string& folder) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
};

// The installed responder; a plain one writing to standard error until
// another is installed.
Responder& CurrentResponder();
// Installs a responder (nullptr restores the plain one). Not owned.
void SetResponder(Responder* responder);

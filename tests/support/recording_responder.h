#pragma once
// A responder that records message boxes, file questions and the wait-cursor
// level instead of showing anything.

#include <string>
#include <vector>

#include "platform/responder.h"

class RecordingResponder : public Responder {
 public:
  RecordingResponder() { SetResponder(this); }
  ~RecordingResponder() override { SetResponder(nullptr); }

  using Responder::ShowMessage;
  void ShowMessage(const std::u16string& text, MessageIcon icon) override {
    messages.push_back(text);
    icons.push_back(icon);
  }
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override {
    questions.push_back({text, caption});
    return answerYes;
  }
  std::u16string ChooseSaveFile(const std::u16string& caption, const std::u16string&,
                                const std::u16string& folder) override {
    fileQuestions.push_back(caption);
    fileFolders.push_back(folder);
    return saveFileAnswer;
  }
  void BeginWaitCursor() override { ++waitCursorShown; ++waitCursorLevel; }
  void EndWaitCursor() override { --waitCursorLevel; }

  std::vector<std::u16string> messages;
  std::vector<MessageIcon> icons;  // one per message
  struct Question {
    std::u16string text;
    std::u16string caption;
  };
  std::vector<Question> questions;
  bool answerYes = false;  // the answer to every Yes/No question
  std::vector<std::u16string> fileQuestions;  // captions of the file dialogs
  std::vector<std::u16string> fileFolders;    // the folders they opened in
  std::u16string saveFileAnswer;  // the file chosen; empty: cancelled
  int waitCursorShown = 0;
  int waitCursorLevel = 0;
};

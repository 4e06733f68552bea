#include "platform/responder.h"

#include <QString>
#include <cstdio>

namespace {

class StderrResponder : public Responder {
 public:
  using Responder::ShowMessage;
  void ShowMessage(const std::u16string& text, MessageIcon) override {
    std::fprintf(stderr, "%s\n", QString::fromStdU16String(text).toUtf8().constData());
  }
  // Nobody can answer: the question is told and answered No, which changes
  // nothing.
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override {
    std::fprintf(stderr, "%s: %s (No)\n", QString::fromStdU16String(caption).toUtf8().constData(),
                 QString::fromStdU16String(text).toUtf8().constData());
    return false;
  }
  std::u16string ChooseSaveFile(const std::u16string&, const std::u16string&, const std::u16string&) override {
    return {};
  }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

StderrResponder plainResponder;
Responder* installed = nullptr;

}  // namespace

Responder& CurrentResponder() { return installed ? *installed : plainResponder; }

void SetResponder(Responder* responder) { installed = responder; }

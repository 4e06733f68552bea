#include "platform/responder.h"

#include <QString>
#include <cstdio>

namespace {

class StderrResponder : public Responder {
 public:
  void ShowMessage(const std::u16string& text) override {
    std::fprintf(stderr, "%s\n", QString::fromStdU16String(text).toUtf8().constData());
  }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

StderrResponder plainResponder;
Responder* installed = nullptr;

}  // namespace

Responder& CurrentResponder() { return installed ? *installed : plainResponder; }

void SetResponder(Responder* responder) { installed = responder; }

#include "platform/responder.h"

#include <cstdio>
#include <string>

namespace {

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class StderrResponder : public Responder {
 public:
  void ShowMessage(const std::u16string& text) override {
    std::fprintf(stderr, "%s\n", ToUtf8(text).c_str());
  }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

StderrResponder plainResponder;
Responder* installed = nullptr;

}  // namespace

Responder& CurrentResponder() { return installed ? *installed : plainResponder; }

void SetResponder(Responder* responder) { installed = responder; }

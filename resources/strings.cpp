#include "resources/strings.h"

#include <map>

namespace {

const std::map<int, std::u16string>& Table() {
  static const std::map<int, std::u16string> table = {
      {101, u"&About Kessor USB..."},
      {103, u"Disconnected"},
      {104, u"Connected to "},
      {124, u"Corvane Electronics - Kessor USB Interface "},
  };
  return table;
}

}  // namespace

std::u16string LoadString(int id) {
  auto it = Table().find(id);
  return it == Table().end() ? std::u16string() : it->second;
}

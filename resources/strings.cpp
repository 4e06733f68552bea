#include "resources/strings.h"

#include <map>

namespace {

const std::map<int, std::u16string>& Table() {
  static const std::map<int, std::u16string> table = {
      {101, u"&About Kessor USB..."},
      {102, u"Run"},
      {103, u"Disconnected"},
      {104, u"Connected to "},
      {111, u"Connection"},
      {112, u"Are you sure that you want to reset the Total Count?"},
      {113, u"Reset"},
      {117, u"Batch"},
      {118, u"Rate"},
      {119, u"Input"},
      {120, u"Unlock"},
      {121, u"Lock"},
      {124, u"Corvane Electronics - Kessor USB Interface "},
      {126, u"Kessor USB Interface"},
      {128, u"\u00A9 2026 Corvane Electronics"},
      {130, u"The instrument did not accept the %1.\nThe settings after it were not sent."},
      {131, u"The %1 was not written: the instrument is not answering.\nThe settings after it were not sent."},
      {132, u"The %1 was not written: the instrument was disconnected.\nThe settings after it were not sent."},
      {133, u"The %1 was not written: the page holds no value the instrument takes.\nNothing was sent."},
      {134, u"The %1 cannot hold \u201C%2\u201D.\nThe largest value that fits is %3."},
      {135, u"No reading from %1 since %2"},
      {136, u"No reading from %1"},
      {137, u"Could not read the settings from %1; trying again\u2026"},
      {163, u"Connected, Active"},
      // Second edition; nothing loads these.
      {122, u"&About Orvik USB"},
      {123, u"Brantwell Flowmeters - Orvik USB Interface"},
      {125, u"&About Orvik USB..."},
      {127, u"Orvik USB Interface"},
      {129, u"\u00A9 2026 Brantwell Flowmeters"},
  };
  return table;
}

}  // namespace

std::u16string LoadString(int id) {
  auto it = Table().find(id);
  return it == Table().end() ? std::u16string() : it->second;
}

/*
 * Both checks keep no state and display nothing: the caller gets a finished message built around
 * its field label, and must stop when it isn't empty.
 */
#include "wifi/wifi_texts.h"

#include "store/wifi_settings.h"

namespace {

constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kLastOneByte = 0xFF;

}  // namespace

std::u16string WifiTextProblem(const QString& fieldLabel, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    QString problem;
    if (unit > kLastOneByte) {
      // A character beyond the basic plane is named whole, both its halves.
      const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      problem = QString("The %1 holds the character \"%2\", which does not fit in one byte: the settings file "
                        "and the instrument take only Latin-1 characters.")
                    .arg(fieldLabel, text.mid(i, length));
    } else if (unit < kFirstPrintable) {
      problem = QString("The %1 holds a control character, which cannot be saved or sent.").arg(fieldLabel);
    }
    // The first bad character ends the scan, so one message names one problem; an empty text
    // passes.
    if (!problem.isEmpty()) return (problem + " Nothing was saved or sent.").toStdU16String();
  }
  return {};
}

std::u16string PortProblem(const QString& fieldLabel, const QString& text) {
  bool number = !text.isEmpty();
  // Digits are checked by hand because toInt would also accept a sign or surrounding spaces, as in
  // "+80".
  for (QChar c : text) number = number && c >= u'0' && c <= u'9';
  // toInt gives 0 on overflow, so "99999999999" becomes 0 just like "" or "80a"; refusing them
  // relies on kLowestNetPort being above 0.
  const int value = number ? text.toInt() : 0;
  if (value >= kLowestNetPort && value <= kHighestNetPort) return {};
  return QString("The %1 must be a number from %2 to %3. Nothing was saved or sent.")
      .arg(fieldLabel)
      .arg(kLowestNetPort)
      .arg(kHighestNetPort)
      .toStdU16String();
}

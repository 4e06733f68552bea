/*
 * Decodes local 8-bit text to UTF-16 through Qt; errno texts come from the generic category first.
 */
#include "store/operator_text.h"

#include <QString>
#include <system_error>

std::u16string LocalText(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

std::u16string ErrorText(int error) { return LocalText(std::generic_category().message(error)); }

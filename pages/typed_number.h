#pragma once
// What the operator typed into a number field, in the C locale's form that
// the instrument's rules read: a number written with the locale's decimal
// comma (and group separators) is taken as the number it is; other text is
// left as it stands, for the rule to refuse.

#include <QString>
#include <string>

std::string TypedNumber(const QString& typed);

#pragma once
// For the life of the scope the program's locale writes a decimal comma
// and groups thousands with points, as a German desktop does.

#include <QLocale>

class CommaLocale {
 public:
  CommaLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  ~CommaLocale() { QLocale::setDefault(QLocale::c()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
};

#include "pages/typed_number.h"

#include <QLocale>

std::string TypedNumber(const QString& typed) {
  const QString text = typed.trimmed();
  bool number = false;
  QLocale::c().toDouble(text, &number);
  if (number) return text.toStdString();
  const double value = QLocale().toDouble(text, &number);
  if (!number) return text.toStdString();
  return QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
}

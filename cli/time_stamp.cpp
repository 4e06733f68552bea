#include "cli/time_stamp.h"

#include <QDateTime>

std::string TimeStamp() {
  QDateTime now = QDateTime::currentDateTime();
  // An explicit offset, so that the text carries it even at UTC+0.
  QDateTime stamped = now.toOffsetFromUtc(now.offsetFromUtc());
  QString text = stamped.toString(Qt::ISODateWithMs);
  if (text.endsWith('Z')) text.chop(1), text += "+00:00";
  return text.toStdString();
}

#include "platform/time_stamp.h"

#include <QDateTime>

std::string TimeStamp(const QDateTime& at) {
  QDateTime local = at.toLocalTime();
  // An explicit offset, so that the text carries it even at UTC+0.
  QDateTime stamped = local.toOffsetFromUtc(local.offsetFromUtc());
  QString text = stamped.toString(Qt::ISODateWithMs);
  if (text.endsWith('Z')) text.chop(1), text += "+00:00";
  return text.toStdString();
}

std::string TimeStamp() { return TimeStamp(QDateTime::currentDateTime()); }

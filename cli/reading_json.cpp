#include "cli/reading_json.h"

#include <QJsonValue>
#include <QString>

namespace {

// The display text as a number where it is one; QString::toDouble reads
// the point whatever the locale.
QJsonValue Number(const Reading& reading) {
  if (!reading.present) return QJsonValue::Null;
  QString text = QString::fromStdString(reading.text);
  bool ok = false;
  double value = text.toDouble(&ok);
  return ok ? QJsonValue(value) : QJsonValue(text);
}

QJsonValue Text(const Reading& reading) {
  return reading.present ? QJsonValue(QString::fromStdString(reading.text)) : QJsonValue::Null;
}

}  // namespace

QJsonObject ReadingJson(const std::string& time, const ReadingSet& readings) {
  return QJsonObject{{"time", QString::fromStdString(time)},  {"status", Text(readings.batchStatus)},
                     {"target", Number(readings.batchTarget)}, {"count", Number(readings.batchCount)},
                     {"rate", Number(readings.rate)},          {"total", Number(readings.totalCount)}};
}

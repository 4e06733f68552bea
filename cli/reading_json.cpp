#include "cli/reading_json.h"

#include <QJsonValue>
#include <QString>

#include "protocol/printable_text.h"
#include "protocol/reading_csv.h"

namespace {

QJsonValue Text(const Reading& reading) {
  return reading.present ? QJsonValue(QString::fromStdString(PrintableText(reading.text))) : QJsonValue::Null;
}

// The display text as a number where it is one; QString::toDouble reads
// the point whatever the locale. Anything else (HIGH, or the padding bytes
// an odd field lets through) stays a printable text.
QJsonValue Number(const Reading& reading) {
  if (!reading.present || !IsReadingNumber(reading.text)) return Text(reading);
  return QString::fromStdString(reading.text).toDouble();
}

}  // namespace

QJsonObject ReadingJson(const std::string& time, const ReadingSet& readings) {
  return QJsonObject{{"time", QString::fromStdString(time)},  {"status", Text(readings.batchStatus)},
                     {"target", Number(readings.batchTarget)}, {"count", Number(readings.batchCount)},
                     {"rate", Number(readings.rate)},          {"total", Number(readings.totalCount)}};
}

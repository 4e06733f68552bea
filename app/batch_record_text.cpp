#include "app/batch_record_text.h"

#include <QDateTime>

#include "protocol/printable_text.h"
#include "records/batch_csv.h"

QString LocalTime(WallClock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss");
}

QString StartText(const BatchRecord& r) { return (r.startSeen ? QString() : "before ") + LocalTime(r.start); }

QString EndText(const BatchRecord& r) { return (r.endSeen ? QString() : "by ") + LocalTime(r.end); }

QString Shown(const std::string& text) { return QString::fromStdString(PrintableText(text)); }

QString InstrumentText(const BatchRecord& r) { return InstrumentText(r.serial, r.name); }

QString InstrumentText(const std::string& serial, const std::string& name) {
  if (name.empty() || name == serial) return Shown(serial);
  return Shown(name) + " (" + Shown(serial) + ")";
}

QString EndingShown(BatchEnding ending) { return QString::fromStdString(EndingText(ending)); }

#include "cli/batch_lines.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <string_view>

#include "protocol/printable_text.h"

namespace {

QDateTime Local(WallClock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms);
}

std::string Shown(const std::string& text) { return PrintableText(text); }

}  // namespace

std::string BatchLine(const BatchRecord& r) {
  const QDateTime start = Local(r.start);
  const QDateTime end = Local(r.end);
  const QString startText = start.toString("yyyy-MM-dd HH:mm:ss");
  // The end's day only when it differs from the start's.
  const QString endText = end.toString(end.date() == start.date() ? "HH:mm:ss" : "yyyy-MM-dd HH:mm:ss");
  std::string line = "#" + std::to_string(r.number) + "  ";
  line += r.name.empty() || r.name == r.serial ? Shown(r.serial) : Shown(r.name) + " (" + Shown(r.serial) + ")";
  line += "  " + std::string(r.startSeen ? "" : "before ") + startText.toStdString();
  line += std::string(r.endSeen ? " to " : " to by ") + endText.toStdString();
  line += "  target " + Shown(r.target.empty() ? "-" : r.target);
  line += "  count " + Shown(r.count.empty() ? "-" : r.count);
  line += "  " + EndingText(r.ending);
  return line;
}

QJsonObject BatchJson(const BatchRecord& r) {
  const auto text = [](const std::string& t) { return QString::fromStdString(PrintableText(t)); };
  QJsonObject object{
      {"serial", text(r.serial)},
      {"name", text(r.name)},
      {"start", QString::fromStdString(RecordTime(r.start))},
      {"start_seen", r.startSeen},
      {"end", QString::fromStdString(RecordTime(r.end))},
      {"end_seen", r.endSeen},
      {"target", text(r.target)},
      {"count", text(r.count)},
      {"total_at_start", text(r.totalAtStart)},
      {"total_at_end", text(r.totalAtEnd)},
      {"ending", QString::fromStdString(EndingText(r.ending))},
      {"settings", QJsonObject{{"batch_scale_factor", text(r.settings.scaleFactor)},
                               {"decimal_places", text(r.settings.decimalPlaces)},
                               {"prebatch", text(r.settings.prebatch)},
                               {"correction", text(r.settings.correction)},
                               {"digest", text(r.settings.digest)}}},
      {"user", text(r.user)},
      {"host", text(r.host)},
      {"program", text(r.program)},
  };
  // Before the record is stored it has no number yet.
  if (r.number > 0) object["number"] = static_cast<double>(r.number);
  return object;
}

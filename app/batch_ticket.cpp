#include "app/batch_ticket.h"

#include <QDateTime>
#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <utility>
#include <vector>

#include "app/batch_record_text.h"

namespace {

// The ticket's type size, in points: readable at arm's length on a desk.
constexpr int kTicketPoints = 12;

using Fields = std::vector<std::pair<QString, QString>>;

// A heading and its fields, labels in a column of their own.
QString Section(const QString& heading, const Fields& fields) {
  QString html = "<h3 style='margin-top:18px; margin-bottom:4px'>" + heading.toHtmlEscaped() +
                 "</h3><table cellspacing='0' cellpadding='3' width='100%'>";
  for (const auto& [label, value] : fields) {
    html += "<tr><td width='35%'>" + label.toHtmlEscaped() + "</td><td><b>" + value.toHtmlEscaped() + "</b></td></tr>";
  }
  return html + "</table>";
}

QString OrNotRead(const std::string& text) { return text.empty() ? QString("not read") : Shown(text); }

}  // namespace

QString BatchTicketHtml(const BatchRecord& r) {
  const QString number = r.number > 0 ? QString::number(r.number) : QString("not yet stored");
  QString html = "<h1 style='margin-bottom:0'>Batch Ticket</h1><p style='margin-top:2px'>Record " +
                 number.toHtmlEscaped() + "</p><hr>";
  html += Section("Batch", {{"Instrument", Shown(r.name)},
                            {"Serial number", Shown(r.serial)},
                            {"Start", StartText(r)},
                            {"End", EndText(r)},
                            {"Target", Shown(r.target)},
                            {"Delivered", Shown(r.count)},
                            {"Ended", EndingShown(r.ending)}});
  html += Section("Totaliser", {{"Total at start", r.totalAtStart.empty() ? QString("not seen") : Shown(r.totalAtStart)},
                                {"Total at end", Shown(r.totalAtEnd)}});
  html += Section("Settings", {{"Batch scale factor", OrNotRead(r.settings.scaleFactor)},
                               {"Decimal places", OrNotRead(r.settings.decimalPlaces)},
                               {"Prebatch", OrNotRead(r.settings.prebatch)},
                               {"Correction", OrNotRead(r.settings.correction)},
                               {"Settings digest", OrNotRead(r.settings.digest)}});
  html += Section("Recorded by", {{"User", Shown(r.user)}, {"Host", Shown(r.host)}, {"Program", Shown(r.program)}});
  html += "<hr><p>Printed " + LocalTime(WallClock::now()).toHtmlEscaped() + "</p>";
  return html;
}

bool PrintBatchTicket(const BatchRecord& r, QPrinter& printer) {
  QTextDocument document;
  QFont font = document.defaultFont();
  font.setPointSize(kTicketPoints);
  document.setDefaultFont(font);
  document.setHtml(BatchTicketHtml(r));
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // Laid out at the page's width in the printer's own resolution.
  const qreal scale = printer.resolution() / 96.0;
  document.setPageSize(QSizeF(page.width() / scale, page.height() / scale));
  painter.scale(scale, scale);
  document.drawContents(&painter);
  return painter.end();
}

#include "app/batch_ticket.h"

#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <utility>
#include <vector>

#include "app/batch_record_text.h"

namespace {

QString Row(const QString& label, const QString& value) {
  return "<tr><td style='padding-right:24px'><b>" + label.toHtmlEscaped() + "</b></td><td>" + value.toHtmlEscaped() +
         "</td></tr>";
}

QString OrNotRead(const std::string& text) { return text.empty() ? QString("not read") : Shown(text); }

}  // namespace

QString BatchTicketHtml(const BatchRecord& r) {
  const std::vector<std::pair<QString, QString>> rows = {
      {"Record", r.number > 0 ? QString::number(r.number) : QString("not yet stored")},
      {"Instrument", Shown(r.name)},
      {"Serial number", Shown(r.serial)},
      {"Start", StartText(r)},
      {"End", EndText(r)},
      {"Target", Shown(r.target)},
      {"Delivered", Shown(r.count)},
      {"Ended", EndingShown(r.ending)},
      {"Total at start", r.totalAtStart.empty() ? QString("not seen") : Shown(r.totalAtStart)},
      {"Total at end", Shown(r.totalAtEnd)},
      {"Batch scale factor", OrNotRead(r.settings.scaleFactor)},
      {"Decimal places", OrNotRead(r.settings.decimalPlaces)},
      {"Prebatch", OrNotRead(r.settings.prebatch)},
      {"Correction", OrNotRead(r.settings.correction)},
      {"Settings digest", OrNotRead(r.settings.digest)},
      {"User", Shown(r.user)},
      {"Host", Shown(r.host)},
      {"Program", Shown(r.program)},
  };
  QString html = "<h1>Batch Ticket</h1><table cellspacing='4'>";
  for (const auto& [label, value] : rows) html += Row(label, value);
  return html + "</table>";
}

bool PrintBatchTicket(const BatchRecord& r, QPrinter& printer) {
  QTextDocument document;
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

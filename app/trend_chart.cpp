#include "app/trend_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <limits>

namespace {

constexpr int kTimeTicks = 6;  // every two minutes over ten
constexpr qreal kLineWidth = 2;
constexpr qreal kMarkerSize = 14;
// Room above the highest value, as a share of the axis.
constexpr double kHeadroom = 0.05;

const QColor kRateColor(0x1f, 0x6f, 0xb4);
const QColor kCountColor(0x2c, 0x8c, 0x3c);
const QColor kTargetColor(0x70, 0x70, 0x70);
const QColor kHighColor(0xd0, 0x10, 0x10);
const QColor kStartColor(0xe0, 0x7b, 0x00);
const QColor kEndColor(0x30, 0x30, 0x30);

// The numbers an axis has to show.
struct Extent {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void Take(const TrendValue& v) {
    if (v.kind != TrendValueKind::Number) return;
    low = std::min(low, v.number);
    high = std::max(high, v.number);
  }
};

// From 0 (or below, for negative values) to a little above the highest,
// on round numbers; 0 to 1 with nothing to show.
void FitAxis(QValueAxis& axis, const Extent& e) {
  double low = std::min(0.0, e.low <= e.high ? e.low : 0.0);
  double high = e.low <= e.high ? std::max(e.high, low) : 1.0;
  high = high > low ? high + (high - low) * kHeadroom : low + 1;
  axis.setRange(low, high);
  axis.applyNiceNumbers();
}

// One quantity's points cut into segments at gaps and at absent readings;
// overflowing readings at the axis top (or bottom) and also in `flagged`.
struct Segments {
  std::vector<QList<QPointF>> lists;
  bool open = false;

  void Break() { open = false; }
  void Add(double x, const TrendValue& v, const QValueAxis& axis, QList<QPointF>& flagged) {
    if (v.kind == TrendValueKind::Absent) return Break();
    double y = v.kind == TrendValueKind::Number ? v.number : v.kind == TrendValueKind::Over ? axis.max() : axis.min();
    if (!open) lists.emplace_back();
    open = true;
    lists.back().append({x, y});
    if (v.kind != TrendValueKind::Number) flagged.append({x, y});
  }
};

}  // namespace

TrendChart::TrendChart(QChart& chart)
    : chart_(chart), time_(new QDateTimeAxis), rateAxis_(new QValueAxis), countAxis_(new QValueAxis) {
  time_->setFormat("hh:mm:ss");
  time_->setTickCount(kTimeTicks);
  time_->setTitleText("Time");
  rateAxis_->setTitleText(kRateName);
  rateAxis_->setLabelFormat("%g");
  countAxis_->setTitleText("Batch count and target");
  countAxis_->setLabelFormat("%g");
  chart_.addAxis(time_, Qt::AlignBottom);
  chart_.addAxis(rateAxis_, Qt::AlignLeft);
  chart_.addAxis(countAxis_, Qt::AlignRight);
  chart_.legend()->setAlignment(Qt::AlignBottom);

  rate_ = {kRateName, kRateColor, Qt::SolidLine, rateAxis_, {}};
  count_ = {kCountName, kCountColor, Qt::SolidLine, countAxis_, {}};
  target_ = {kTargetName, kTargetColor, Qt::DashLine, countAxis_, {}};
  // Each has its first series from the start, for the legend.
  for (Lines* lines : {&rate_, &count_, &target_}) Fill(*lines, {{}});
  rateHigh_ = Markers(kHighName, kHighColor, QScatterSeries::MarkerShapeCircle, rateAxis_);
  countHigh_ = Markers(kHighName, kHighColor, QScatterSeries::MarkerShapeCircle, countAxis_);
  for (QLegendMarker* m : chart_.legend()->markers(countHigh_)) m->setVisible(false);
  starts_ = Markers(kBatchStartName, kStartColor, QScatterSeries::MarkerShapeTriangle, rateAxis_);
  ends_ = Markers(kBatchEndName, kEndColor, QScatterSeries::MarkerShapeRectangle, rateAxis_);
}

QScatterSeries* TrendChart::Markers(const QString& name, const QColor& color, int shape, QAbstractAxis* valueAxis) {
  auto* markers = new QScatterSeries;
  markers->setName(name);
  markers->setColor(color);
  markers->setBorderColor(color);
  markers->setMarkerShape(static_cast<QScatterSeries::MarkerShape>(shape));
  markers->setMarkerSize(kMarkerSize);
  chart_.addSeries(markers);
  markers->attachAxis(time_);
  markers->attachAxis(valueAxis);
  return markers;
}

void TrendChart::Fill(Lines& lines, const std::vector<QList<QPointF>>& segments) {
  while (lines.pool.size() < segments.size()) {
    auto* line = new QLineSeries;
    line->setName(lines.name);
    QPen pen(lines.color);
    pen.setWidthF(kLineWidth);
    pen.setStyle(lines.style);
    line->setPen(pen);
    chart_.addSeries(line);
    line->attachAxis(time_);
    line->attachAxis(lines.valueAxis);
    // One legend entry per quantity, however many pieces its line has.
    if (!lines.pool.empty()) {
      for (QLegendMarker* m : chart_.legend()->markers(line)) m->setVisible(false);
    }
    lines.pool.push_back(line);
  }
  for (size_t i = 0; i < lines.pool.size(); ++i) {
    if (i < segments.size()) {
      lines.pool[i]->replace(segments[i]);
    } else if (lines.pool[i]->count() > 0) {
      lines.pool[i]->clear();
    }
  }
}

void TrendChart::Draw(const TrendSeries& series) {
  const TrendMs end = series.Now();
  time_->setRange(QDateTime::fromMSecsSinceEpoch(end - series.Span()), QDateTime::fromMSecsSinceEpoch(end));

  Extent rate, count;
  for (const TrendPoint& p : series.Points()) {
    rate.Take(p.rate);
    count.Take(p.count);
    count.Take(p.target);
  }
  FitAxis(*rateAxis_, rate);
  FitAxis(*countAxis_, count);

  Segments rateLines, countLines, targetLines;
  QList<QPointF> rateHigh, countHigh;
  for (const TrendPoint& p : series.Points()) {
    if (p.startsSegment) {
      for (Segments* s : {&rateLines, &countLines, &targetLines}) s->Break();
    }
    const double x = static_cast<double>(p.time);
    rateLines.Add(x, p.rate, *rateAxis_, rateHigh);
    countLines.Add(x, p.count, *countAxis_, countHigh);
    targetLines.Add(x, p.target, *countAxis_, countHigh);
  }
  Fill(rate_, rateLines.lists);
  Fill(count_, countLines.lists);
  Fill(target_, targetLines.lists);
  rateHigh_->replace(rateHigh);
  countHigh_->replace(countHigh);

  QList<QPointF> starts, ends;
  for (const BatchMark& mark : series.Marks()) {
    (mark.start ? starts : ends).append({static_cast<double>(mark.time), rateAxis_->min()});
  }
  starts_->replace(starts);
  ends_->replace(ends);
}

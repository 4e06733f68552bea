#include "app/trend_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int kTimeTicks = 6;
// About as many grid lines across the value axes; round numbers decide.
constexpr int kValueTicks = 6;
constexpr qreal kLineWidth = 2;
constexpr qreal kMarkerSize = 14;
// Room above the highest value, as a share of the axis.
constexpr double kHeadroom = 0.05;

// An instrument's rate, count and target colours, by its slot; slots past
// the last start again at the first.
struct SlotColors {
  QColor rate;
  QColor count;
  QColor target;
};
const std::array<SlotColors, 4> kSlotColors = {{
    {QColor(0x1f, 0x6f, 0xb4), QColor(0x2c, 0x8c, 0x3c), QColor(0x70, 0x70, 0x70)},
    {QColor(0x7b, 0x3f, 0xa0), QColor(0x00, 0x83, 0x8f), QColor(0x8d, 0x6e, 0x63)},
    {QColor(0xc2, 0x18, 0x5b), QColor(0x82, 0x77, 0x17), QColor(0x54, 0x6e, 0x7a)},
    {QColor(0x28, 0x35, 0x93), QColor(0x00, 0x60, 0x64), QColor(0xa1, 0x88, 0x7f)},
}};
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
  // From 0 (or below, for negative values) to a little above the highest;
  // 0 to 1 with nothing to show.
  std::pair<double, double> Range() const {
    double from = std::min(0.0, low <= high ? low : 0.0);
    double to = low <= high ? std::max(high, from) : 1.0;
    to = to > from ? to + (to - from) * kHeadroom : from + 1;
    return {from, to};
  }
};

// The smallest of 1, 2, 2.5 and 5 times a power of ten that is at least
// `step`.
double RoundStep(double step) {
  const double power = std::pow(10.0, std::floor(std::log10(step)));
  for (double m : {1.0, 2.0, 2.5, 5.0}) {
    if (m * power >= step) return m * power;
  }
  return 10 * power;
}

// The rate axis on round numbers, which its grid lines mark; the count
// axis then takes as many round steps as the rate axis has, so that its
// labels sit on the same lines and one grid serves both.
void FitAxes(QValueAxis& rateAxis, const Extent& rate, QValueAxis& countAxis, const Extent& count) {
  auto [rateFrom, rateTo] = rate.Range();
  rateAxis.setRange(rateFrom, rateTo);
  rateAxis.setTickCount(kValueTicks);  // each time: nice numbers change it
  rateAxis.applyNiceNumbers();
  const int steps = std::max(1, rateAxis.tickCount() - 1);
  auto [from, to] = count.Range();
  double step = RoundStep((to - from) / steps);
  double start = std::floor(from / step) * step;
  // Starting below `from` may leave the top out: round steps grow until it fits.
  while (start + step * steps < to) {
    step = RoundStep(step * 1.01);
    start = std::floor(from / step) * step;
  }
  countAxis.setTickCount(steps + 1);
  countAxis.setRange(start, start + step * steps);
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

QString TrendLineName(const char* quantity, const std::u16string& instrument) {
  return QString("%1 (%2)").arg(quantity, QString::fromStdU16String(instrument));
}

TrendChart::TrendChart(QChart& chart)
    : chart_(chart), time_(new QDateTimeAxis), rateAxis_(new QValueAxis), countAxis_(new QValueAxis) {
  time_->setFormat("hh:mm:ss");
  time_->setTickCount(kTimeTicks);
  time_->setTitleText("Time");
  rateAxis_->setTitleText(kRateName);
  rateAxis_->setLabelFormat("%g");
  countAxis_->setTitleText("Batch count and target");
  countAxis_->setLabelFormat("%g");
  // Its labels sit on the rate axis's grid lines.
  countAxis_->setGridLineVisible(false);
  countAxis_->setMinorGridLineVisible(false);
  chart_.addAxis(time_, Qt::AlignBottom);
  chart_.addAxis(rateAxis_, Qt::AlignLeft);
  chart_.addAxis(countAxis_, Qt::AlignRight);
  // Beside the chart, one entry a line: the instruments' names make the
  // entries too long to sit side by side below it.
  chart_.legend()->setAlignment(Qt::AlignRight);

  rateHigh_ = Markers(kHighName, kHighColor, QScatterSeries::MarkerShapeCircle, rateAxis_);
  countHigh_ = Markers(kHighName, kHighColor, QScatterSeries::MarkerShapeCircle, countAxis_);
  starts_ = Markers(kBatchStartName, kStartColor, QScatterSeries::MarkerShapeTriangle, rateAxis_);
  ends_ = Markers(kBatchEndName, kEndColor, QScatterSeries::MarkerShapeRectangle, rateAxis_);
  for (QScatterSeries* markers : {rateHigh_, countHigh_, starts_, ends_}) ShowInLegend(markers, false);
}

// A marker's own visibility reads false until the chart is on screen, so
// what was asked for is kept here.
void TrendChart::ShowInLegend(QAbstractSeries* series, bool shown) {
  auto [entry, added] = inLegend_.try_emplace(series, shown);
  if (!added && entry->second == shown) return;
  entry->second = shown;
  for (QLegendMarker* m : chart_.legend()->markers(series)) m->setVisible(shown);
  legendChanged_ = true;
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

TrendChart::SlotLines& TrendChart::Slot(int slot) {
  while (static_cast<int>(slots_.size()) <= slot) {
    const SlotColors& colors = kSlotColors[slots_.size() % kSlotColors.size()];
    slots_.push_back({{kRateName, colors.rate, Qt::SolidLine, rateAxis_, {}},
                      {kCountName, colors.count, Qt::SolidLine, countAxis_, {}},
                      {kTargetName, colors.target, Qt::DashLine, countAxis_, {}}});
  }
  return slots_[slot];
}

// One legend entry per quantity and instrument, however many pieces its
// line has; none for a slot no instrument has now.
void TrendChart::Fill(Lines& lines, const std::vector<QList<QPointF>>& segments, const std::u16string& instrument) {
  while (lines.pool.size() < segments.size()) {
    auto* line = new QLineSeries;
    QPen pen(lines.color);
    pen.setWidthF(kLineWidth);
    pen.setStyle(lines.style);
    line->setPen(pen);
    chart_.addSeries(line);
    line->attachAxis(time_);
    line->attachAxis(lines.valueAxis);
    ShowInLegend(line, false);
    lines.pool.push_back(line);
  }
  const QString name = TrendLineName(lines.quantity, instrument);
  for (size_t i = 0; i < lines.pool.size(); ++i) {
    QLineSeries* line = lines.pool[i];
    if (!segments.empty() && line->name() != name) line->setName(name);
    if (i < segments.size()) {
      line->replace(segments[i]);
    } else if (line->count() > 0) {
      line->clear();
    }
  }
  if (!lines.pool.empty()) ShowInLegend(lines.pool.front(), !segments.empty());
}

void TrendChart::Draw(const TrendHistory& history, const ShownTimes& times) {
  time_->setRange(QDateTime::fromMSecsSinceEpoch(times.from), QDateTime::fromMSecsSinceEpoch(times.to));

  Extent rate, count;
  for (const InstrumentTrend& trend : history.Instruments()) {
    for (const TrendPoint& p : trend.series.Points()) {
      rate.Take(p.rate);
      count.Take(p.count);
      count.Take(p.target);
    }
  }
  FitAxes(*rateAxis_, rate, *countAxis_, count);

  QList<QPointF> rateHigh, countHigh, starts, ends;
  std::vector<bool> used(slots_.size());
  for (const InstrumentTrend& trend : history.Instruments()) {
    Segments rateLines, countLines, targetLines;
    for (const TrendPoint& p : trend.series.Points()) {
      if (p.startsSegment) {
        for (Segments* s : {&rateLines, &countLines, &targetLines}) s->Break();
      }
      const double x = static_cast<double>(p.time);
      rateLines.Add(x, p.rate, *rateAxis_, rateHigh);
      countLines.Add(x, p.count, *countAxis_, countHigh);
      targetLines.Add(x, p.target, *countAxis_, countHigh);
    }
    SlotLines& lines = Slot(trend.slot);
    used.resize(slots_.size());
    used[trend.slot] = true;
    Fill(lines.rate, rateLines.lists, trend.source.name);
    Fill(lines.count, countLines.lists, trend.source.name);
    Fill(lines.target, targetLines.lists, trend.source.name);
    for (const BatchMark& mark : trend.series.Marks()) {
      (mark.start ? starts : ends).append({static_cast<double>(mark.time), rateAxis_->min()});
    }
  }
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    if (used[slot]) continue;
    for (Lines* lines : {&slots_[slot].rate, &slots_[slot].count, &slots_[slot].target}) Fill(*lines, {}, {});
  }
  rateHigh_->replace(rateHigh);
  countHigh_->replace(countHigh);
  starts_->replace(starts);
  ends_->replace(ends);
  // The markers are explained while there are some to see.
  ShowInLegend(rateHigh_, !rateHigh.isEmpty() || !countHigh.isEmpty());
  ShowInLegend(starts_, !starts.isEmpty());
  ShowInLegend(ends_, !ends.isEmpty());
  // The chart lays itself out again only for series added or taken away;
  // entries shown or hidden change the legend's width all the same.
  if (legendChanged_) chart_.layout()->invalidate();
  legendChanged_ = false;
}

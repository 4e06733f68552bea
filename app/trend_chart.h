#pragma once
// The trend as a Qt Charts chart: rate on the left axis, batch count and
// target on the right, local time below. Each instrument has its own lines
// in its own colours, named after it. A gap splits each line into
// segments, one line series each, since a line series cannot carry a break
// (Qt Charts draws no NaN). Overflowing readings sit at the top of their
// axis (an instrument's "-HIGH" at the bottom) with red markers; batch
// starts and ends are markers on the time axis.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/trend_history.h"
#include "app/trend_zoom.h"

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QAbstractAxis;
class QAbstractSeries;

// The quantities' names; a line's legend name adds its instrument's.
inline constexpr char kRateName[] = "Rate";
inline constexpr char kCountName[] = "Batch count";
inline constexpr char kTargetName[] = "Target";
inline constexpr char kHighName[] = "HIGH";
inline constexpr char kBatchStartName[] = "Batch start";
inline constexpr char kBatchEndName[] = "Batch end";

// "Rate (Tank 2)": the legend name of one instrument's line.
QString TrendLineName(const char* quantity, const std::u16string& instrument);

class TrendChart {
 public:
  // Builds the axes and the fixed series into `chart`, which keeps owning
  // them.
  explicit TrendChart(QChart& chart);

  // Draws the history over `times`.
  void Draw(const TrendHistory& history, const ShownTimes& times);

 private:
  // One quantity's line, a series per segment.
  struct Lines {
    const char* quantity;
    QColor color;
    Qt::PenStyle style;
    QAbstractAxis* valueAxis;
    std::vector<QLineSeries*> pool;  // grows to the most segments seen, never shrinks
  };
  // The lines of the instruments that have a slot's number.
  struct SlotLines {
    Lines rate;
    Lines count;
    Lines target;
  };
  SlotLines& Slot(int slot);
  void Fill(Lines& lines, const std::vector<QList<QPointF>>& segments, const std::u16string& instrument);
  void ShowInLegend(QAbstractSeries* series, bool shown);
  QScatterSeries* Markers(const QString& name, const QColor& color, int shape, QAbstractAxis* valueAxis);

  QChart& chart_;
  QDateTimeAxis* time_;
  QValueAxis* rateAxis_;
  QValueAxis* countAxis_;
  std::vector<SlotLines> slots_;
  QScatterSeries* rateHigh_;
  QScatterSeries* countHigh_;
  QScatterSeries* starts_;
  QScatterSeries* ends_;
  std::unordered_map<QAbstractSeries*, bool> inLegend_;  // whether its entry is shown
  bool legendChanged_ = false;                           // since the last layout
};

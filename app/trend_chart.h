#pragma once
// The trend as a Qt Charts chart: rate on the left axis, batch count and
// target on the right, local time below over the series' span. A gap
// splits each line into segments, one line series each, since a line
// series cannot carry a break (Qt Charts draws no NaN). Overflowing
// readings sit at the top of their axis with a red marker; batch starts
// and ends are markers on the time axis.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <vector>

#include "app/trend_series.h"

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QAbstractAxis;

// Legend names, which are also how the lines are found.
inline constexpr char kRateName[] = "Rate";
inline constexpr char kCountName[] = "Batch count";
inline constexpr char kTargetName[] = "Target";
inline constexpr char kHighName[] = "HIGH";
inline constexpr char kBatchStartName[] = "Batch start";
inline constexpr char kBatchEndName[] = "Batch end";

class TrendChart {
 public:
  // Builds the axes and the fixed series into `chart`, which keeps owning
  // them.
  explicit TrendChart(QChart& chart);

  // Draws the series as it is now.
  void Draw(const TrendSeries& series);

 private:
  // One quantity's line, a series per segment.
  struct Lines {
    QString name;
    QColor color;
    Qt::PenStyle style;
    QAbstractAxis* valueAxis;
    std::vector<QLineSeries*> pool;  // grows to the most segments seen, never shrinks
  };
  void Fill(Lines& lines, const std::vector<QList<QPointF>>& segments);
  QScatterSeries* Markers(const QString& name, const QColor& color, int shape, QAbstractAxis* valueAxis);

  QChart& chart_;
  QDateTimeAxis* time_;
  QValueAxis* rateAxis_;
  QValueAxis* countAxis_;
  Lines rate_;
  Lines count_;
  Lines target_;
  QScatterSeries* rateHigh_;
  QScatterSeries* countHigh_;
  QScatterSeries* starts_;
  QScatterSeries* ends_;
};

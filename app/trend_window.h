#pragma once
// The "Trend" window: the rate, batch count and target of the instruments
// the Run page polled in the last ten minutes, a line per instrument, the
// current instrument's status above, and "Record..."/"Stop" to append the
// same readings to a CSV file. It is a window of its own beside the main
// window, which owns it and hands it the polls; closed (also with Esc or
// Ctrl+W), it only hides, and goes on collecting and recording. The mouse
// wheel over the chart zooms the time axis; Home shows the whole span.

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/trend_chart.h"
#include "app/trend_history.h"
#include "app/trend_recorder.h"
#include "app/trend_zoom.h"

class QChartView;
class QLabel;
class QPushButton;

inline constexpr char kTrendTitle[] = "Trend";
inline constexpr char kRecordButtonText[] = "Record...";
inline constexpr char kStopButtonText[] = "Stop";
inline constexpr char kZoomHint[] = "Mouse wheel: zoom the time axis. Home: show the last ten minutes.";

class TrendWindow : public QWidget {
 public:
  // `parent`: the window it stays beside; it is not placed inside it.
  explicit TrendWindow(QWidget* parent);

  // The readings of a poll of `source` taken at `at`.
  void Take(const QDateTime& at, const TrendSource& source, const ReadingSet& readings);
  // No readings from `at` on.
  void Stop(const QDateTime& at);
  // The main window shows the page of the tab `caption`; only the Run page
  // (`polling`) sends readings, which the chart says while another is shown.
  void PageShown(const QString& caption, bool polling);

  const TrendHistory& History() const { return history_; }
  QChartView* ChartView() const { return view_; }
  QPushButton* RecordButton() const { return record_; }
  QPushButton* StopButton() const { return stop_; }
  QLabel* StatusLabel() const { return status_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartRecording();
  void StopRecording();
  void RecordingFailed();
  void ShowRecordingState();
  void ScheduleRedraw();
  void Redraw();
  ShownTimes Shown() const { return zoom_.Shown(history_.Oldest(), history_.Now()); }

  TrendHistory history_;
  TrendZoom zoom_;
  TrendRecorder recorder_;
  // Why no readings come, while another page than Run is shown.
  QString pausedFor_;
  QLabel* status_;
  QLabel* recording_;
  QPushButton* record_;
  QPushButton* stop_;
  QChartView* view_;
  std::unique_ptr<TrendChart> chart_;
  // Draws at most every kRedrawMs, however often polls come.
  QTimer redraw_;
  // Moves the time axis on while no readings come.
  QTimer scroll_;
};

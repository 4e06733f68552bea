#pragma once
// The "Trend" window: the selected instrument's rate, batch count and
// target over the last ten minutes as the Run page polls them, the status
// above, and "Record..."/"Stop" to append the same readings to a CSV file.
// It is a window of its own beside the main window, which owns it and
// hands it the polls; closed, it only hides, and goes on collecting and
// recording.

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/trend_chart.h"
#include "app/trend_recorder.h"
#include "app/trend_series.h"
#include "pages/readings_observer.h"

class QChartView;
class QLabel;
class QPushButton;

inline constexpr char kTrendTitle[] = "Trend";
inline constexpr char kRecordButtonText[] = "Record...";
inline constexpr char kStopButtonText[] = "Stop";

class TrendWindow : public QWidget, public ReadingsObserver {
 public:
  // `parent`: the window it stays beside; it is not placed inside it.
  explicit TrendWindow(QWidget* parent);

  // ReadingsObserver: the poll taken now.
  void ReadingsTaken(const ReadingSet& readings) override { Take(QDateTime::currentDateTime(), readings); }
  void ReadingsStopped() override { Stop(QDateTime::currentDateTime()); }
  // The same at a given time.
  void Take(const QDateTime& at, const ReadingSet& readings);
  void Stop(const QDateTime& at);

  const TrendSeries& Series() const { return series_; }
  QChartView* ChartView() const { return view_; }
  QPushButton* RecordButton() const { return record_; }
  QPushButton* StopButton() const { return stop_; }
  QLabel* StatusLabel() const { return status_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void StartRecording();
  void StopRecording();
  void RecordingFailed();
  void ShowRecordingState();
  void ScheduleRedraw();
  void Redraw();

  TrendSeries series_;
  TrendRecorder recorder_;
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

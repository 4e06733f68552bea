#include "app/trend_window.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/responder.h"
#include "platform/time_stamp.h"

namespace {

constexpr int kRedrawMs = 100;
constexpr int kScrollMs = 1000;
constexpr int kInitialWidth = 900;
constexpr int kInitialHeight = 520;
constexpr char16_t kRecordCaption[] = u"Record Trend";
constexpr char16_t kCsvFilter[] = u"CSV files (*.csv);;All files (*)";

QString StatusText(const TrendSeries& series) {
  if (series.InGap() || series.Status().empty()) return "Status: no readings";
  return "Status: " + QString::fromStdString(series.Status());
}

}  // namespace

TrendWindow::TrendWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      status_(new QLabel),
      recording_(new QLabel),
      record_(new QPushButton(kRecordButtonText)),
      stop_(new QPushButton(kStopButtonText)),
      view_(new QChartView(new QChart)) {
  setWindowTitle(kTrendTitle);
  QFont bold = status_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  status_->setFont(bold);
  status_->setText(StatusText(series_));

  // The view owns the chart, the chart its series. It is given the chart
  // when it is made: a chart set later releases the view's own default
  // one to no owner. No antialiasing: the lines are mostly level steps,
  // and smoothing them ten times a second costs more than the rest of the
  // redraw.
  chart_ = std::make_unique<TrendChart>(*view_->chart());

  auto* top = new QHBoxLayout;
  top->addWidget(status_);
  top->addStretch();
  top->addWidget(recording_);
  top->addWidget(record_);
  top->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(view_, 1);
  resize(kInitialWidth, kInitialHeight);

  connect(record_, &QPushButton::clicked, this, [this] { StartRecording(); });
  connect(stop_, &QPushButton::clicked, this, [this] { StopRecording(); });
  redraw_.setSingleShot(true);
  redraw_.setInterval(kRedrawMs);
  connect(&redraw_, &QTimer::timeout, this, [this] { Redraw(); });
  scroll_.setInterval(kScrollMs);
  connect(&scroll_, &QTimer::timeout, this, [this] {
    series_.AdvanceTo(QDateTime::currentMSecsSinceEpoch());
    ScheduleRedraw();
  });
  ShowRecordingState();
}

void TrendWindow::Take(const QDateTime& at, const ReadingSet& readings) {
  series_.Add(at.toMSecsSinceEpoch(), readings);
  if (recorder_.Recording() && !recorder_.Write(TimeStamp(at), readings)) RecordingFailed();
  ScheduleRedraw();
}

void TrendWindow::Stop(const QDateTime& at) {
  if (series_.InGap()) return;
  series_.Break(at.toMSecsSinceEpoch());
  recorder_.Gap();
  ScheduleRedraw();
}

void TrendWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  scroll_.start();
  Redraw();
}

void TrendWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  scroll_.stop();
  redraw_.stop();
}

// Appends to the file chosen; the file dialog does not warn of an existing
// file, since nothing in it is replaced.
void TrendWindow::StartRecording() {
  std::u16string path = CurrentResponder().ChooseSaveFile(kRecordCaption, kCsvFilter);
  if (path.empty()) return;
  QString chosen = QString::fromStdU16String(path);
  if (!recorder_.Start(QFile::encodeName(chosen).toStdString())) {
    CurrentResponder().ShowMessage(u"Cannot write " + path + u": check the folder and its permissions",
                                   MessageIcon::Error);
  }
  ShowRecordingState();
}

void TrendWindow::StopRecording() {
  std::string path = recorder_.Path();
  if (!recorder_.Stop()) {
    CurrentResponder().ShowMessage(
        u"Cannot finish " + QFile::decodeName(path.c_str()).toStdU16String() + u": check the disk", MessageIcon::Error);
  }
  ShowRecordingState();
}

// A line could not be written during a poll: the operator is told once the
// poll has ended, not in the middle of it.
void TrendWindow::RecordingFailed() {
  ShowRecordingState();
  std::u16string path = QFile::decodeName(recorder_.Path().c_str()).toStdU16String();
  QTimer::singleShot(0, this, [path] {
    CurrentResponder().ShowMessage(u"Recording stopped: cannot write " + path + u": check the disk",
                                   MessageIcon::Error);
  });
}

void TrendWindow::ShowRecordingState() {
  bool recording = recorder_.Recording();
  record_->setEnabled(!recording);
  stop_->setEnabled(recording);
  recording_->setText(recording ? "Recording to " + QFile::decodeName(recorder_.Path().c_str()) : QString());
}

void TrendWindow::ScheduleRedraw() {
  if (isVisible() && !redraw_.isActive()) redraw_.start();
}

void TrendWindow::Redraw() {
  status_->setText(StatusText(series_));
  chart_->Draw(series_);
}

#include "app/trend_window.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/documents_folder.h"
#include "platform/responder.h"
#include "platform/time_stamp.h"

namespace {

constexpr int kRedrawMs = 100;
constexpr int kScrollMs = 1000;
constexpr int kInitialWidth = 900;
constexpr int kInitialHeight = 520;
constexpr char16_t kRecordCaption[] = u"Record Trend";
constexpr char16_t kCsvFilter[] = u"CSV files (*.csv);;All files (*)";

// One notch of an ordinary mouse wheel, in QWheelEvent's units.
constexpr double kWheelNotch = 120;
const QColor kPausedColor(0xa0, 0x50, 0x00);

QString StatusText(const TrendHistory& history) {
  const InstrumentTrend* current = history.Current();
  if (!current || current->series.InGap() || current->series.Status().empty()) return "Status: no readings";
  return "Status: " + QString::fromStdString(current->series.Status());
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
  status_->setText(StatusText(history_));

  // The view owns the chart, the chart its series. It is given the chart
  // when it is made: a chart set later releases the view's own default
  // one to no owner. No antialiasing: the lines are mostly level steps,
  // and smoothing them ten times a second costs more than the rest of the
  // redraw.
  chart_ = std::make_unique<TrendChart>(*view_->chart());
  QFont noteFont = view_->chart()->titleFont();
  noteFont.setBold(true);
  noteFont.setPointSizeF(noteFont.pointSizeF() * 1.3);
  view_->chart()->setTitleFont(noteFont);
  view_->chart()->setTitleBrush(kPausedColor);
  view_->setToolTip(kZoomHint);
  view_->viewport()->installEventFilter(this);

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

  auto* home = new QShortcut(QKeySequence(Qt::Key_Home), this);
  connect(home, &QShortcut::activated, this, [this] {
    zoom_.Reset();
    ScheduleRedraw();
  });
  for (QKeySequence keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
  }
  connect(record_, &QPushButton::clicked, this, [this] { StartRecording(); });
  connect(stop_, &QPushButton::clicked, this, [this] { StopRecording(); });
  redraw_.setSingleShot(true);
  redraw_.setInterval(kRedrawMs);
  connect(&redraw_, &QTimer::timeout, this, [this] { Redraw(); });
  scroll_.setInterval(kScrollMs);
  connect(&scroll_, &QTimer::timeout, this, [this] {
    history_.AdvanceTo(QDateTime::currentMSecsSinceEpoch());
    ScheduleRedraw();
  });
  ShowRecordingState();
}

void TrendWindow::Take(const QDateTime& at, const TrendSource& source, const ReadingSet& readings) {
  const InstrumentTrend* last = history_.Current();
  if (last && last->source.serial != source.serial) recorder_.Gap();  // another instrument's readings
  history_.Add(at.toMSecsSinceEpoch(), source, readings);
  pausedFor_.clear();
  if (recorder_.Recording() && !recorder_.Write(TimeStamp(at), readings)) RecordingFailed();
  ScheduleRedraw();
}

void TrendWindow::Stop(const QDateTime& at) {
  const InstrumentTrend* current = history_.Current();
  if (!current || current->series.InGap()) return;
  history_.Break(at.toMSecsSinceEpoch());
  recorder_.Gap();
  ScheduleRedraw();
}

void TrendWindow::PageShown(const QString& caption, bool polling) {
  pausedFor_ = polling ? QString()
                       : "Readings pause while the " + caption + " page is shown: go back to the Run page to continue";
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

// The wheel over the chart zooms the time axis; the view itself has
// nothing to scroll.
bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_->viewport() || event->type() != QEvent::Wheel) return QWidget::eventFilter(watched, event);
  zoom_.Wheel(static_cast<QWheelEvent*>(event)->angleDelta().y() / kWheelNotch, Shown());
  ScheduleRedraw();
  return true;
}

// Appends to the file chosen; the file dialog does not warn of an existing
// file, since nothing in it is replaced.
void TrendWindow::StartRecording() {
  std::u16string path = CurrentResponder().ChooseSaveFile(kRecordCaption, kCsvFilter, DocumentsFolder().toStdU16String());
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
  status_->setText(StatusText(history_));
  view_->chart()->setTitle(pausedFor_);
  chart_->Draw(history_, Shown());
}

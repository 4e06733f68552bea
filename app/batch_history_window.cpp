#include "app/batch_history_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <set>

#include "app/batch_recording.h"
#include "app/batch_record_text.h"
#include "app/batch_ticket.h"
#include "platform/responder.h"
#include "records/batch_csv.h"

namespace {

constexpr int kRelistMs = 2000;
constexpr int kInitialWidth = 960;
constexpr int kInitialHeight = 480;
// The row's record, as an index into the records shown.
constexpr int kIndexRole = Qt::UserRole;
constexpr char16_t kExportCaption[] = u"Export Batches";
constexpr char16_t kCsvFilter[] = u"CSV files (*.csv);;All files (*)";
const QDate kNoDate(2000, 1, 1);

// A cell sorted by a key of its own rather than by its text: numbers and
// times sort as such, "before ..." marks included.
class SortedItem : public QTableWidgetItem {
 public:
  SortedItem(const QString& text, QVariant key) : QTableWidgetItem(text) { setData(Qt::UserRole + 1, key); }
  bool operator<(const QTableWidgetItem& other) const override {
    return QVariant::compare(data(Qt::UserRole + 1), other.data(Qt::UserRole + 1)) == QPartialOrdering::Less;
  }
};

qint64 Ms(WallClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// A count or target as the number it shows, for sorting; texts that are no
// number ("HIGH") sort after every number.
QVariant NumberKey(const std::string& text) {
  bool ok = false;
  const double v = QString::fromStdString(text).toDouble(&ok);
  return ok ? v : 1e300;
}

WallClock::time_point At(const QDateTime& local) {
  return WallClock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

QDateEdit* DateEdit() {
  auto* edit = new QDateEdit;
  edit->setCalendarPopup(true);
  edit->setMinimumDate(kNoDate);
  edit->setSpecialValueText(kAnyDate);
  edit->setDate(kNoDate);
  edit->setDisplayFormat("yyyy-MM-dd");
  return edit;
}

}  // namespace

BatchHistoryWindow::BatchHistoryWindow(QWidget* parent, const BatchRecording& recording)
    : QWidget(parent, Qt::Window),
      recording_(recording),
      instrument_(new QComboBox),
      from_(DateEdit()),
      to_(DateEdit()),
      problem_(new QLabel),
      table_(new QTableWidget(0, kBatchColumns)),
      export_(new QPushButton(kExportCsvText)),
      print_(new QPushButton(kPrintTicketText)) {
  setWindowTitle(kBatchHistoryTitle);
  table_->setHorizontalHeaderLabels({"No.", "Instrument", "Start", "End", "Target", "Count", "Ending"});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSortingEnabled(true);
  table_->sortByColumn(kEndColumn, Qt::DescendingOrder);
  instrument_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

  auto* filters = new QHBoxLayout;
  filters->addWidget(new QLabel("Instrument:"));
  filters->addWidget(instrument_);
  filters->addSpacing(16);
  filters->addWidget(new QLabel("From:"));
  filters->addWidget(from_);
  filters->addWidget(new QLabel("To:"));
  filters->addWidget(to_);
  filters->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(problem_, 1);
  buttons->addWidget(export_);
  buttons->addWidget(print_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  resize(kInitialWidth, kInitialHeight);

  for (QKeySequence keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
  }
  connect(instrument_, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
  connect(from_, &QDateEdit::dateChanged, this, [this] { Fill(); });
  connect(to_, &QDateEdit::dateChanged, this, [this] { Fill(); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenRecord(row); });
  connect(export_, &QPushButton::clicked, this, [this] { ChooseExport(); });
  connect(print_, &QPushButton::clicked, this, [this] { ChoosePrint(); });
  connect(table_, &QTableWidget::itemSelectionChanged, this,
          [this] { print_->setEnabled(!table_->selectedItems().isEmpty()); });
  relist_.setInterval(kRelistMs);
  connect(&relist_, &QTimer::timeout, this, [this] { Refresh(); });
  Refresh();
}

void BatchHistoryWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();
  relist_.start();
}

void BatchHistoryWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  relist_.stop();
}

void BatchHistoryWindow::Refresh() {
  std::string why;
  std::vector<BatchRecord> all;
  if (const BatchStore* store = recording_.Store()) all = store->List({}, &why);
  // Those the file refused, newest first, before the stored ones.
  const std::vector<BatchRecord>& unstored = recording_.Unstored();
  all.insert(all.begin(), unstored.rbegin(), unstored.rend());
  problem_->setText(QString::fromStdString(why));
  const bool same = all.size() == all_.size() &&
                    std::equal(all.begin(), all.end(), all_.begin(), [](const BatchRecord& a, const BatchRecord& b) {
                      return a.number == b.number && a.end == b.end;
                    });
  if (same) return;
  all_ = std::move(all);

  // The instruments of the records, the choice kept.
  const QString chosen = instrument_->currentIndex() > 0 ? instrument_->currentData().toString() : QString();
  std::set<std::pair<QString, QString>> instruments;  // (text, serial)
  for (const BatchRecord& r : all_) instruments.insert({InstrumentText(r), QString::fromStdString(r.serial)});
  instrument_->blockSignals(true);
  instrument_->clear();
  instrument_->addItem(kAllInstruments);
  std::set<QString> serials;
  for (const auto& [text, serial] : instruments) {
    if (serials.insert(serial).second) instrument_->addItem(text, serial);
  }
  const int index = chosen.isEmpty() ? 0 : instrument_->findData(chosen);
  instrument_->setCurrentIndex(std::max(index, 0));
  instrument_->blockSignals(false);
  Fill();
}

void BatchHistoryWindow::Fill() {
  const QString serial = instrument_->currentIndex() > 0 ? instrument_->currentData().toString() : QString();
  std::optional<WallClock::time_point> since, until;
  if (from_->date() != kNoDate) since = At(from_->date().startOfDay());
  if (to_->date() != kNoDate) until = At(to_->date().addDays(1).startOfDay());
  std::vector<BatchRecord> rows;
  for (const BatchRecord& r : all_) {
    if (!serial.isEmpty() && QString::fromStdString(r.serial) != serial) continue;
    if (since && r.end < *since) continue;
    if (until && r.end >= *until) continue;
    rows.push_back(r);
  }

  // The record selected stays selected when the rows are made again.
  const QList<QTableWidgetItem*> selected = table_->selectedItems();
  const BatchRecord* before = selected.isEmpty() ? nullptr : RecordAt(selected.front()->row());
  const std::optional<std::int64_t> keep = before ? std::optional(before->number) : std::nullopt;
  const int sortColumn = table_->horizontalHeader()->sortIndicatorSection();
  const Qt::SortOrder order = table_->horizontalHeader()->sortIndicatorOrder();
  table_->setSortingEnabled(false);
  table_->clearContents();
  rows_ = std::move(rows);
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const BatchRecord& r = rows_[static_cast<size_t>(i)];
    // Newest first also among records of the same moment: the higher number.
    const QString endKey = QString("%1 %2").arg(Ms(r.end), 16, 10, QChar('0')).arg(r.number, 16, 10, QChar('0'));
    QTableWidgetItem* number = new SortedItem(r.number > 0 ? QString::number(r.number) : QString("-"),
                                              r.number > 0 ? r.number : std::numeric_limits<qint64>::max());
    number->setData(kIndexRole, i);
    table_->setItem(i, kNumberColumn, number);
    table_->setItem(i, kInstrumentColumn, new QTableWidgetItem(InstrumentText(r)));
    table_->setItem(i, kStartColumn, new SortedItem(StartText(r), Ms(r.start)));
    table_->setItem(i, kEndColumn, new SortedItem(EndText(r), endKey));
    table_->setItem(i, kTargetColumn, new SortedItem(Shown(r.target), NumberKey(r.target)));
    table_->setItem(i, kCountColumn, new SortedItem(Shown(r.count), NumberKey(r.count)));
    table_->setItem(i, kEndingColumn, new QTableWidgetItem(EndingShown(r.ending)));
  }
  table_->setSortingEnabled(true);
  table_->sortByColumn(sortColumn, order);
  table_->resizeColumnsToContents();
  table_->clearSelection();
  for (int row = 0; keep && row < table_->rowCount(); ++row) {
    if (RecordAt(row)->number == *keep) table_->selectRow(row);
  }
  export_->setEnabled(!rows_.empty());
  print_->setEnabled(!table_->selectedItems().isEmpty());
}

std::vector<BatchRecord> BatchHistoryWindow::ShownRecords() const {
  std::vector<BatchRecord> shown;
  for (int row = 0; row < table_->rowCount(); ++row) shown.push_back(*RecordAt(row));
  return shown;
}

const BatchRecord* BatchHistoryWindow::RecordAt(int row) const {
  const QTableWidgetItem* item = table_->item(row, kNumberColumn);
  if (!item) return nullptr;
  const int index = item->data(kIndexRole).toInt();
  return index >= 0 && index < static_cast<int>(rows_.size()) ? &rows_[static_cast<size_t>(index)] : nullptr;
}

void BatchHistoryWindow::OpenRecord(int row) {
  const BatchRecord* r = RecordAt(row);
  if (!r) return;
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Batch " + (r->number > 0 ? QString::number(r->number) : QString("(not yet stored)")));
  auto* form = new QFormLayout;
  auto add = [&](const QString& label, const QString& value) {
    auto* field = new QLabel(value);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    field->setTextFormat(Qt::PlainText);
    form->addRow(label, field);
  };
  auto orEmpty = [](const std::string& text, const char* none) { return text.empty() ? QString(none) : Shown(text); };
  add("Record", r->number > 0 ? QString::number(r->number) : QString("not yet stored"));
  add("Instrument", Shown(r->name));
  add("Serial number", Shown(r->serial));
  add("Start", StartText(*r));
  add("End", EndText(*r));
  add("Target", Shown(r->target));
  add("Count", Shown(r->count));
  add("Ending", EndingShown(r->ending));
  add("Total at start", orEmpty(r->totalAtStart, "not seen"));
  add("Total at end", Shown(r->totalAtEnd));
  add("Batch scale factor", orEmpty(r->settings.scaleFactor, "not read"));
  add("Decimal places", orEmpty(r->settings.decimalPlaces, "not read"));
  add("Prebatch", orEmpty(r->settings.prebatch, "not read"));
  add("Correction", orEmpty(r->settings.correction, "not read"));
  add("Settings digest", orEmpty(r->settings.digest, "not read"));
  add("User", Shown(r->user));
  add("Host", Shown(r->host));
  add("Program", Shown(r->program));
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(close, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addWidget(close);
  dialog->show();
}

// Written whole to a temporary file beside it, then put in its place.
bool BatchHistoryWindow::ExportCsv(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::string text = kBatchCsvHeader;
  for (const BatchRecord& r : ShownRecords()) text += BatchCsvLine(r);
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

void BatchHistoryWindow::ChooseExport() {
  const std::u16string path = CurrentResponder().ChooseSaveFile(kExportCaption, kCsvFilter, {});
  if (path.empty()) return;
  if (!ExportCsv(QString::fromStdU16String(path))) {
    CurrentResponder().ShowMessage(u"Cannot write " + path + u": check the folder and its permissions",
                                   MessageIcon::Error);
  }
}

void BatchHistoryWindow::ChoosePrint() {
  const QList<QTableWidgetItem*> selected = table_->selectedItems();
  const BatchRecord* r = selected.isEmpty() ? nullptr : RecordAt(selected.front()->row());
  if (!r) return;
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle("Print Batch Ticket");
  if (dialog.exec() != QDialog::Accepted) return;
  if (!PrintBatchTicket(*r, printer)) {
    CurrentResponder().ShowMessage(u"The ticket could not be printed: check the printer or the file chosen",
                                   MessageIcon::Error);
  }
}

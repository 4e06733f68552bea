#include "app/batch_history_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/batch_recording.h"
#include "app/batch_record_text.h"
#include "app/batch_ticket.h"
#include "app/documents_folder.h"
#include "platform/responder.h"
#include "records/batch_csv.h"

namespace {

constexpr int kRelistMs = 2000;
constexpr int kInitialWidth = 960;
constexpr int kInitialHeight = 480;
constexpr char16_t kExportCaption[] = u"Export Batches";
constexpr char16_t kCsvFilter[] = u"CSV files (*.csv);;All files (*)";
const QDate kNoDate(2000, 1, 1);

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
      model_(new BatchHistoryModel(recording, this)),
      instrument_(new QComboBox),
      from_(DateEdit()),
      to_(DateEdit()),
      problem_(new QLabel),
      table_(new QTableView),
      export_(new QPushButton(kExportCsvText)),
      print_(new QPushButton(kPrintTicketText)) {
  setWindowTitle(kBatchHistoryTitle);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSortIndicator(kEndColumn, Qt::DescendingOrder);
  table_->setSortingEnabled(true);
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
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { OpenRecord(index.row()); });
  connect(export_, &QPushButton::clicked, this, [this] { ChooseExport(); });
  connect(print_, &QPushButton::clicked, this, [this] { ChoosePrint(); });
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const BatchRecord* r = Selected();
    selected_ = r ? std::optional(r->number) : std::nullopt;
    print_->setEnabled(r != nullptr);
  });
  // Listed again or sorted: the record selected stays selected, and the
  // buttons follow what is shown.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    const int row = selected_ ? model_->RowOf(*selected_) : -1;
    if (row >= 0) table_->selectRow(row);
    // The columns take the width of their texts once there are texts.
    if (!sized_ && model_->rowCount() > 0) {
      table_->resizeColumnsToContents();
      sized_ = true;
    }
    export_->setEnabled(model_->rowCount() > 0);
    print_->setEnabled(Selected() != nullptr);
    problem_->setText(QString::fromStdString(model_->Problem()));
  });
  relist_.setInterval(kRelistMs);
  connect(&relist_, &QTimer::timeout, this, [this] { Refresh(); });
  ListInstruments();
  Fill();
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
  if (model_->Refresh()) ListInstruments();
}

// The instruments that have records, the choice kept.
void BatchHistoryWindow::ListInstruments() {
  std::set<std::pair<QString, QString>> instruments;  // (text, serial)
  std::set<std::string> serials;
  const std::vector<BatchRecord>& unstored = recording_.Unstored();
  for (auto r = unstored.rbegin(); r != unstored.rend(); ++r) {
    if (serials.insert(r->serial).second) instruments.insert({InstrumentText(*r), QString::fromStdString(r->serial)});
  }
  if (const BatchStore* store = recording_.Store()) {
    for (const RecordedInstrument& i : store->Instruments()) {
      if (serials.insert(i.serial).second) {
        instruments.insert({InstrumentText(i.serial, i.name), QString::fromStdString(i.serial)});
      }
    }
  }
  const QString chosen = instrument_->currentIndex() > 0 ? instrument_->currentData().toString() : QString();
  instrument_->blockSignals(true);
  instrument_->clear();
  instrument_->addItem(kAllInstruments);
  for (const auto& [text, serial] : instruments) instrument_->addItem(text, serial);
  const int index = chosen.isEmpty() ? 0 : instrument_->findData(chosen);
  instrument_->setCurrentIndex(std::max(index, 0));
  instrument_->blockSignals(false);
}

// Lists what the filters pick.
void BatchHistoryWindow::Fill() {
  BatchFilter filter;
  if (instrument_->currentIndex() > 0) filter.serial = instrument_->currentData().toString().toStdString();
  if (from_->date() != kNoDate) filter.since = At(from_->date().startOfDay());
  if (to_->date() != kNoDate) filter.until = At(to_->date().addDays(1).startOfDay());
  model_->SetFilter(std::move(filter));
}

std::vector<BatchRecord> BatchHistoryWindow::ShownRecords() const { return model_->All(); }

const BatchRecord* BatchHistoryWindow::Selected() const {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  return rows.isEmpty() ? nullptr : model_->RecordAt(rows.front().row());
}

void BatchHistoryWindow::OpenRecord(int row) {
  const BatchRecord* r = model_->RecordAt(row);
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

// Opens in the documents folder with a name of the day; a file chosen that
// exists is replaced only when the operator says so.
void BatchHistoryWindow::ChooseExport() {
  const QString suggested = DocumentsFolder() + "/batches-" + QDate::currentDate().toString(Qt::ISODate) + ".csv";
  const std::u16string path = CurrentResponder().ChooseSaveFile(kExportCaption, kCsvFilter, suggested.toStdU16String());
  if (path.empty()) return;
  if (QFileInfo::exists(QString::fromStdU16String(path)) &&
      !CurrentResponder().AskYesNo(path + u" exists. Replace it?", kExportCaption)) {
    return;
  }
  if (!ExportCsv(QString::fromStdU16String(path))) {
    CurrentResponder().ShowMessage(u"Cannot write " + path + u": check the folder and its permissions",
                                   MessageIcon::Error);
  }
}

void BatchHistoryWindow::ChoosePrint() {
  // A copy: the rows may be listed again while the dialog waits.
  const BatchRecord* selected = Selected();
  if (!selected) return;
  const BatchRecord record = *selected;
  QPrinter printer;
  printer.setDocName(record.number > 0 ? QString("Batch ticket %1").arg(record.number) : QString("Batch ticket"));
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle("Print Batch Ticket");
  if (dialog.exec() != QDialog::Accepted) return;
  if (!PrintBatchTicket(record, printer)) {
    CurrentResponder().ShowMessage(u"The ticket could not be printed: check the printer or the file chosen",
                                   MessageIcon::Error);
  }
}

#pragma once
// The "Batch History" window: the completed batches of "Batches.db" (and
// any the window holds in memory while the file is refused), newest first,
// filtered by instrument and by a range of whole days; a double click shows
// a record's every field, "Export CSV..." writes the rows shown and "Print
// ticket..." prints the selected record. While it is shown it asks the
// file every two seconds whether records were written, and lists it again
// when they were, so that batches the service records appear too. Like the trend window it is a window of its own beside the main
// window; closed (also with Esc or Ctrl+W), it only hides.

#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/batch_history_model.h"
#include "records/batch_record.h"

class BatchRecording;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

inline constexpr char kBatchHistoryTitle[] = "Batch History";
inline constexpr char kAllInstruments[] = "All instruments";
inline constexpr char kExportCsvText[] = "Export CSV...";
inline constexpr char kPrintTicketText[] = "Print ticket...";
// The date edits' text at their lowest date: no bound on that side.
inline constexpr char kAnyDate[] = "Any";

class BatchHistoryWindow : public QWidget {
 public:
  BatchHistoryWindow(QWidget* parent, const BatchRecording& recording);

  // Lists the records again if records were written since.
  void Refresh();

  // The records shown, in the table's order (all of them, also those the
  // table has not read yet).
  std::vector<BatchRecord> ShownRecords() const;
  QTableView* Table() const { return table_; }
  BatchHistoryModel* Model() const { return model_; }
  QComboBox* InstrumentFilter() const { return instrument_; }
  QDateEdit* FromDate() const { return from_; }
  QDateEdit* ToDate() const { return to_; }
  QPushButton* ExportButton() const { return export_; }
  QPushButton* PrintButton() const { return print_; }

  // Shows a record's every field in a dialog of its own.
  void OpenRecord(int row);
  // Writes the rows shown to `path`; false when it could not.
  bool ExportCsv(const QString& path) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ListInstruments();
  void Fill();
  void ChooseExport();
  void ChoosePrint();
  const BatchRecord* Selected() const;

  const BatchRecording& recording_;
  BatchHistoryModel* model_;
  // The record selected, kept selected when the rows are listed again.
  std::optional<std::int64_t> selected_;
  bool sized_ = false;  // the columns were fitted to rows
  QComboBox* instrument_;
  QDateEdit* from_;
  QDateEdit* to_;
  QLabel* problem_;
  QTableView* table_;
  QPushButton* export_;
  QPushButton* print_;
  QTimer relist_;
};

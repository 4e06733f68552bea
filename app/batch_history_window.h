#pragma once
// The "Batch History" window: the completed batches of "Batches.db" (and
// any the window holds in memory while the file is refused), newest first,
// filtered by instrument and by a range of whole days; a double click shows
// a record's every field, "Export CSV..." writes the rows shown and "Print
// ticket..." prints the selected record. While it is shown it lists the
// file again every two seconds, so that batches the service records appear
// too. Like the trend window it is a window of its own beside the main
// window; closed (also with Esc or Ctrl+W), it only hides.

#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "records/batch_record.h"

class BatchRecording;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

inline constexpr char kBatchHistoryTitle[] = "Batch History";
inline constexpr char kAllInstruments[] = "All instruments";
inline constexpr char kExportCsvText[] = "Export CSV...";
inline constexpr char kPrintTicketText[] = "Print ticket...";
// The date edits' text at their lowest date: no bound on that side.
inline constexpr char kAnyDate[] = "Any";

// The table's columns.
enum BatchColumn { kNumberColumn, kInstrumentColumn, kStartColumn, kEndColumn, kTargetColumn, kCountColumn,
                   kEndingColumn, kBatchColumns };

class BatchHistoryWindow : public QWidget {
 public:
  BatchHistoryWindow(QWidget* parent, const BatchRecording& recording);

  // Lists the records again.
  void Refresh();

  // The records shown, in the table's order.
  std::vector<BatchRecord> ShownRecords() const;
  QTableWidget* Table() const { return table_; }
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
  void Fill();
  void ChooseExport();
  void ChoosePrint();
  const BatchRecord* RecordAt(int row) const;

  const BatchRecording& recording_;
  std::vector<BatchRecord> all_;  // every record, newest first
  std::vector<BatchRecord> rows_;  // those the filters pass; the table's rows hold their index
  QComboBox* instrument_;
  QDateEdit* from_;
  QDateEdit* to_;
  QLabel* problem_;
  QTableWidget* table_;
  QPushButton* export_;
  QPushButton* print_;
  QTimer relist_;
};

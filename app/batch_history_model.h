#pragma once
// The rows of the "Batch History" window: the records a filter picks, the
// records the window holds in memory first. In the order they are listed
// (newest first) the file is read a page at a time, as the view scrolls to
// the end of what it has, so that a history of years opens at once; sorted
// by any other column, every record the filter picks is read and sorted.

#include <QAbstractTableModel>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/batch_store.h"

class BatchRecording;

// The table's columns.
enum BatchColumn { kNumberColumn, kInstrumentColumn, kStartColumn, kEndColumn, kTargetColumn, kCountColumn,
                   kEndingColumn, kBatchColumns };

class BatchHistoryModel : public QAbstractTableModel {
 public:
  BatchHistoryModel(const BatchRecording& recording, QObject* parent);

  // Shows the records `filter` picks (its limit and position unused).
  void SetFilter(BatchFilter filter);
  // Lists again when records were written or held since the last listing,
  // as many rows as are shown now; true when it did.
  bool Refresh();

  // nullptr beyond the rows read so far.
  const BatchRecord* RecordAt(int row) const;
  // The row of the record numbered `number`; -1 when it is not read (yet).
  int RowOf(std::int64_t number) const;
  // Reads every row the filter picks; the records, in the table's order.
  const std::vector<BatchRecord>& All();
  // What went wrong reading the file, or how many records were passed
  // over; empty when all went well.
  const std::string& Problem() const { return problem_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  struct Seen {
    const BatchStore* store = nullptr;
    std::uint64_t changes = 0;
    std::size_t held = 0;
    bool operator==(const Seen&) const = default;
  };
  // In listed order, the newest first: true while only pages are read.
  bool Listed() const { return column_ == kEndColumn && order_ == Qt::DescendingOrder; }
  Seen Now() const;
  // Lists the rows again: `wanted` of the file's in listed order, all of
  // them otherwise.
  void Load(std::size_t wanted);
  std::vector<BatchRecord> Page(std::size_t limit);

  const BatchRecording& recording_;
  BatchFilter filter_;
  int column_ = kEndColumn;
  Qt::SortOrder order_ = Qt::DescendingOrder;
  std::vector<BatchRecord> rows_;
  std::size_t held_ = 0;   // rows held in memory, before the file's
  bool complete_ = true;   // every row of the file the filter picks is read
  std::optional<Seen> seen_;
  std::string problem_;
};

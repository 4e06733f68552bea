#include "app/batch_history_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/batch_record_text.h"
#include "app/batch_recording.h"

namespace {

// Rows read from the file at a time: a few screens.
constexpr std::size_t kPage = 256;

// A count or target as the number it shows, for sorting; texts that are no
// number ("HIGH", or "nan" from a file) sort after every number. A NaN key
// would compare neither less nor greater, and break the sort's order.
double NumberKey(const std::string& text) {
  bool ok = false;
  const double v = QString::fromStdString(text).toDouble(&ok);
  return ok && !std::isnan(v) ? v : std::numeric_limits<double>::infinity();
}

// Whether `a` sorts before `b` by `column`, ascending. Ends of the same
// moment sort by number, so that the newest first is also the listed order.
bool Before(int column, const BatchRecord& a, const BatchRecord& b) {
  // Records held in memory have no number yet: after every stored one.
  const auto number = [](const BatchRecord& r) { return r.number > 0 ? r.number : INT64_MAX; };
  switch (column) {
    case kNumberColumn: return number(a) < number(b);
    case kInstrumentColumn: return InstrumentText(a) < InstrumentText(b);
    case kStartColumn: return a.start < b.start;
    case kEndColumn: return a.end != b.end ? a.end < b.end : number(a) < number(b);
    case kTargetColumn: return NumberKey(a.target) < NumberKey(b.target);
    case kCountColumn: return NumberKey(a.count) < NumberKey(b.count);
    case kEndingColumn: return EndingShown(a.ending) < EndingShown(b.ending);
    default: return false;
  }
}

bool Picked(const BatchFilter& filter, const BatchRecord& r) {
  return (filter.serial.empty() || r.serial == filter.serial) && (!filter.since || r.end >= *filter.since) &&
         (!filter.until || r.end < *filter.until);
}

}  // namespace

BatchHistoryModel::BatchHistoryModel(const BatchRecording& recording, QObject* parent)
    : QAbstractTableModel(parent), recording_(recording) {}

void BatchHistoryModel::SetFilter(BatchFilter filter) {
  filter.limit = 0;
  filter.after.reset();
  filter_ = std::move(filter);
  Load(kPage);
}

bool BatchHistoryModel::Refresh() {
  if (seen_ == Now()) return false;
  Load(std::max(kPage, rows_.size() - held_));
  return true;
}

BatchHistoryModel::Seen BatchHistoryModel::Now() const {
  const BatchStore* store = recording_.Store();
  return {store, store ? store->Changes() : 0, recording_.Unstored().size()};
}

void BatchHistoryModel::Load(std::size_t wanted) {
  beginResetModel();
  seen_ = Now();
  rows_.clear();
  // Those held in memory, newest first, before the stored ones.
  const std::vector<BatchRecord>& unstored = recording_.Unstored();
  for (auto r = unstored.rbegin(); r != unstored.rend(); ++r) {
    if (Picked(filter_, *r)) rows_.push_back(*r);
  }
  held_ = rows_.size();
  problem_.clear();
  std::vector<BatchRecord> stored = Page(Listed() ? wanted : 0);
  complete_ = !Listed() || stored.size() < wanted;
  rows_.insert(rows_.end(), std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()));
  if (!Listed()) {
    const int column = column_;
    if (order_ == Qt::AscendingOrder) {
      std::stable_sort(rows_.begin(), rows_.end(), [column](auto& a, auto& b) { return Before(column, a, b); });
    } else {
      std::stable_sort(rows_.begin(), rows_.end(), [column](auto& a, auto& b) { return Before(column, b, a); });
    }
  }
  endResetModel();
}

// The file's next `limit` rows in listed order (all when 0), after those
// read so far.
std::vector<BatchRecord> BatchHistoryModel::Page(std::size_t limit) {
  const BatchStore* store = recording_.Store();
  if (!store) return {};
  BatchFilter page = filter_;
  page.limit = static_cast<int>(limit);
  if (rows_.size() > held_) page.after = BatchPosition{rows_.back().end, rows_.back().number};
  std::string why;
  std::vector<BatchRecord> records = store->List(page, &why);
  if (!why.empty()) problem_ = why;
  return records;
}

void BatchHistoryModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  std::vector<BatchRecord> more = Page(kPage);
  complete_ = more.size() < kPage;
  if (more.empty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  endInsertRows();
}

bool BatchHistoryModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !complete_; }

void BatchHistoryModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= kBatchColumns || (column == column_ && order == order_)) return;
  column_ = column;
  order_ = order;
  Load(kPage);
}

const std::vector<BatchRecord>& BatchHistoryModel::All() {
  while (canFetchMore({})) fetchMore({});
  return rows_;
}

const BatchRecord* BatchHistoryModel::RecordAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

int BatchHistoryModel::RowOf(std::int64_t number) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].number == number) return static_cast<int>(i);
  }
  return -1;
}

int BatchHistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BatchHistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kBatchColumns; }

QVariant BatchHistoryModel::data(const QModelIndex& index, int role) const {
  const BatchRecord* r = RecordAt(index.row());
  if (!r || role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kNumberColumn: return r->number > 0 ? QString::number(r->number) : QString("-");
    case kInstrumentColumn: return InstrumentText(*r);
    case kStartColumn: return StartText(*r);
    case kEndColumn: return EndText(*r);
    case kTargetColumn: return Shown(r->target);
    case kCountColumn: return Shown(r->count);
    case kEndingColumn: return EndingShown(r->ending);
    default: return {};
  }
}

QVariant BatchHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[kBatchColumns] = {"No.", "Instrument", "Start", "End", "Target", "Count", "Ending"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kBatchColumns) return {};
  return QString(kHeaders[section]);
}

/*
 * Keeps batch records in an SQLite file through one connection and a fixed set of prepared
 * statements, all used under one mutex. A record enters the queue pending_, WriteAll binds the
 * whole queue into one transaction, and the queue is emptied only after the commit. Reading goes
 * the other way: a statement is stepped, RowReader checks each column, and a row with a refused
 * value is left out of the result. Open must succeed before anything else, since it prepares the
 * statements that the other methods look up by Sql index.
 */
#include "records/batch_store.h"

#include <sqlite3.h>

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "records/batch_store_file.h"
#include "sqlite/statement_use.h"

namespace {

using Milliseconds = std::chrono::milliseconds;

// A write waits this long for another program's transaction before the
// record is kept in memory: the poll that saw the batch end goes on.
constexpr int kWriteWaitMs = 2;
// Closing waits as long as opening may, for the last chance to write what
// is kept in memory.
constexpr int kCloseWaitMs = 2000;
// A read waits longer: readers are only held up while another program
// recovers the file's WAL, and the caller wants the answer.
constexpr int kReadWaitMs = 1000;

// Times the file may hold: 1970 to 2200 (beyond it, the clock's
// nanoseconds would overflow).
constexpr std::int64_t kLatestMs = 7'258'118'400'000;

// The stable codes of the endings in the file's `ending` column.
constexpr std::array<std::pair<BatchEnding, const char*>, 5> kEndings = {{
    {BatchEnding::Completed, "completed"},
    {BatchEnding::Stopped, "stopped"},
    {BatchEnding::Reset, "reset"},
    {BatchEnding::InstrumentLost, "instrument lost"},
    {BatchEnding::Unseen, "unseen"},
}};

// An ending missing from kEndings gives an empty code, which EndingOf does not know, so its row
// would be refused on reading. A new ending therefore needs its own entry in the table.
const char* EndingCode(BatchEnding ending) {
  for (const auto& [value, code] : kEndings) {
    if (value == ending) return code;
  }
  return "";
}

std::optional<BatchEnding> EndingOf(const std::string& code) {
  for (const auto& [value, known] : kEndings) {
    if (code == known) return value;
  }
  return std::nullopt;
}

std::int64_t ToMs(WallClock::time_point time) {
  return std::chrono::floor<Milliseconds>(time.time_since_epoch()).count();
}

// The columns, in the order the statements below name them.
#define BATCH_COLUMNS                                                                                                \
  "number, serial, name, start_ms, start_seen, end_ms, end_seen, target, batch_count, total_at_start, total_at_end, " \
  "ending, scale_factor, decimal_places, prebatch, correction, settings_digest, user_name, host_name, program"

// Each value is the index of its text in kSql and of its statement in Statements::prepared, so the
// order here and there must match.
enum Sql { kInsert, kFind, kList, kListSerial, kInstruments, kDataVersion, kSqlCount };

// The insert gives NULL for number, which makes SQLite assign the key. The pair (end_ms, number)
// is compared by end first, then by number: after position (5000, 7), rows (5000, 6) and (4999, 9)
// follow, but (5000, 8) does not.
constexpr std::array<const char*, kSqlCount> kSql = {
    "INSERT INTO batches (" BATCH_COLUMNS ") VALUES "
    "(NULL, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)",
    "SELECT " BATCH_COLUMNS " FROM batches WHERE number = ?1",
    "SELECT " BATCH_COLUMNS " FROM batches WHERE end_ms >= ?1 AND end_ms < ?2 AND (end_ms, number) < (?4, ?5) "
    "ORDER BY end_ms DESC, number DESC",
    "SELECT " BATCH_COLUMNS " FROM batches WHERE serial = ?3 AND end_ms >= ?1 AND end_ms < ?2 "
    "AND (end_ms, number) < (?4, ?5) ORDER BY end_ms DESC, number DESC",
    // The name of each instrument's newest record (SQLite takes the bare
    // column from the row that holds the max).
    "SELECT serial, name, max(number) FROM batches GROUP BY serial",
    "PRAGMA data_version",
};

// At most kMaxRecordText bytes, cut at a character's start, so that every
// record written reads back.
std::string_view Bounded(const std::string& text) {
  std::size_t size = text.size();
  if (size > kMaxRecordText) {
    // text[size] is the first byte left out; while it continues a UTF-8 character, the cut moves
    // back. With 4095 ASCII bytes and then a two-byte character, byte 4096 is a continuation and
    // byte 4095 a lead byte, so 4095 bytes are kept.
    size = kMaxRecordText;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  }
  // The view points into the caller's string, which must outlive its use; in WriteAll the record
  // stays in pending_ throughout the step.
  return std::string_view(text).substr(0, size);
}

// Parameter n takes the column that ReadRecord reads at index n, because number is column 0 and is
// not bound. A change to BATCH_COLUMNS must be carried through both functions.
void BindRecord(Use& insert, const BatchRecord& r) {
  insert.Bind(1, Bounded(r.serial)).Bind(2, Bounded(r.name)).Bind(3, ToMs(r.start)).Bind(4, r.startSeen ? 1 : 0);
  insert.Bind(5, ToMs(r.end)).Bind(6, r.endSeen ? 1 : 0).Bind(7, Bounded(r.target)).Bind(8, Bounded(r.count));
  insert.Bind(9, Bounded(r.totalAtStart)).Bind(10, Bounded(r.totalAtEnd)).Bind(11, EndingCode(r.ending));
  insert.Bind(12, Bounded(r.settings.scaleFactor)).Bind(13, Bounded(r.settings.decimalPlaces));
  insert.Bind(14, Bounded(r.settings.prebatch)).Bind(15, Bounded(r.settings.correction));
  insert.Bind(16, Bounded(r.settings.digest)).Bind(17, Bounded(r.user)).Bind(18, Bounded(r.host));
  insert.Bind(19, Bounded(r.program));
}

// Reads the current row's columns, refusing what this program never wrote.
class RowReader {
 public:
  explicit RowReader(sqlite3_stmt* statement) : statement_(statement) {}
  // Once one column is refused this stays false and later reads give 0 or empty text, so a caller
  // can read a whole row and check once at the end.
  bool ok() const { return ok_; }

  // 0 when refused.
  std::int64_t Int(int column, std::int64_t low, std::int64_t high) {
    // The stored type is checked first because SQLite would otherwise convert, for example turning
    // the text "abc" into 0, which could pass the range check.
    const bool integer = sqlite3_column_type(statement_, column) == SQLITE_INTEGER;
    const std::int64_t value = integer ? sqlite3_column_int64(statement_, column) : 0;
    ok_ = ok_ && integer && value >= low && value <= high;
    return ok_ ? value : 0;
  }
  WallClock::time_point Time(int column) {
    return WallClock::time_point(Milliseconds(Int(column, 0, kLatestMs)));
  }
  bool Flag(int column) { return Int(column, 0, 1) == 1; }
  // Empty when refused.
  std::string Text(int column) {
    const bool text = sqlite3_column_type(statement_, column) == SQLITE_TEXT;
    const auto* bytes = text ? sqlite3_column_text(statement_, column) : nullptr;  // before its size, as SQLite asks
    // The size comes from SQLite rather than from a terminating zero, so text with a zero byte
    // inside keeps its full length.
    const auto size = text ? static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)) : 0;
    ok_ = ok_ && bytes != nullptr && size <= kMaxRecordText;
    return ok_ ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
  }

 private:
  // Borrowed, not finalised here; the statement must stay on the same row while the reader is in
  // use.
  sqlite3_stmt* statement_;
  bool ok_ = true;
};

std::optional<BatchRecord> ReadRecord(sqlite3_stmt* statement) {
  RowReader row(statement);
  BatchRecord r;
  r.number = row.Int(0, 1, std::numeric_limits<std::int64_t>::max());
  r.serial = row.Text(1);
  r.name = row.Text(2);
  r.start = row.Time(3);
  r.startSeen = row.Flag(4);
  r.end = row.Time(5);
  r.endSeen = row.Flag(6);
  r.target = row.Text(7);
  r.count = row.Text(8);
  r.totalAtStart = row.Text(9);
  r.totalAtEnd = row.Text(10);
  // Looked up apart from the reader's own checks: a well-formed text that is no known code leaves
  // ok() true, so both are tested below.
  const std::optional<BatchEnding> ending = EndingOf(row.Text(11));
  r.settings.scaleFactor = row.Text(12);
  r.settings.decimalPlaces = row.Text(13);
  r.settings.prebatch = row.Text(14);
  r.settings.correction = row.Text(15);
  r.settings.digest = row.Text(16);
  r.user = row.Text(17);
  r.host = row.Text(18);
  r.program = row.Text(19);
  if (!row.ok() || !ending) return std::nullopt;
  r.ending = *ending;
  return r;
}

}  // namespace

struct BatchStore::Statements {
  // Starts as null pointers. Finalising null does nothing, so the destructor also works when
  // Prepare stopped halfway.
  std::array<sqlite3_stmt*, kSqlCount> prepared{};
  ~Statements() {
    for (sqlite3_stmt* statement : prepared) sqlite3_finalize(statement);
  }
  sqlite3_stmt* operator[](Sql which) const { return prepared[which]; }
};

std::unique_ptr<BatchStore> BatchStore::Open(const std::filesystem::path& file, std::string& why) {
  sqlite3* db = OpenBatchStoreFile(file, why);
  if (db == nullptr) return nullptr;
  // The store owns the connection from here on, so a failed Prepare closes it through the
  // destructor. The constructor is private, which rules out make_unique.
  std::unique_ptr<BatchStore> store(new BatchStore(db, file.string()));
  if (!store->Prepare(why)) return nullptr;
  return store;
}

BatchStore::BatchStore(sqlite3* db, std::string name)
    : db_(db), name_(std::move(name)), statements_(std::make_unique<Statements>()) {}

// Takes no lock, so no other thread may still be inside a call. The statements go first because
// sqlite3_close refuses with SQLITE_BUSY, and leaves the connection open, while one remains.
BatchStore::~BatchStore() {
  if (!pending_.empty()) {
    std::string ignored;
    if (WriteAll(kCloseWaitMs, ignored)) pending_.clear();
  }
  statements_.reset();  // every statement finalised before the close
  sqlite3_close(db_);
}

bool BatchStore::Prepare(std::string& why) {
  for (int which = 0; which < kSqlCount; ++which) {
    // Preparing checks the table and column names against the file, so the schema must already be
    // in place, as OpenBatchStoreFile leaves it.
    if (sqlite3_prepare_v3(db_, kSql[which], -1, SQLITE_PREPARE_PERSISTENT, &statements_->prepared[which],
                           nullptr) != SQLITE_OK) {
      why = "cannot read the batch records in " + name_ + ": " + sqlite3_errmsg(db_);
      return false;
    }
  }
  return true;
}

std::string BatchStore::Add(BatchRecord record) {
  const std::lock_guard lock(mutex_);
  // Queued before the write is tried, so a failure leaves the record in its place behind older
  // ones. An empty answer from Add does not prove it was written; Pending does.
  pending_.push_back(std::move(record));
  return WritePending();
}

std::string BatchStore::Flush() {
  const std::lock_guard lock(mutex_);
  return WritePending();
}

std::size_t BatchStore::Pending() const {
  const std::lock_guard lock(mutex_);
  return pending_.size();
}

// The caller must hold mutex_, which is not recursive. For the outcomes fail, fail, success, fail,
// the answers are the problem, empty, empty, the problem: success resets failing_ and so ends the
// spell.
std::string BatchStore::WritePending() {
  if (pending_.empty()) return {};
  std::string problem;
  if (WriteAll(kWriteWaitMs, problem)) {
    pending_.clear();
    failing_ = false;
    return {};
  }
  if (failing_) return {};
  failing_ = true;
  return problem;
}

// Every record kept, in order, in one transaction: all are written or none.
bool BatchStore::WriteAll(int waitMs, std::string& why) {
  // The timeout belongs to the connection, not to a statement, so writes and record reads each set
  // their own before starting.
  sqlite3_busy_timeout(db_, waitMs);
  Transaction transaction(db_);
  bool written = transaction.Begin();
  for (auto record = pending_.begin(); written && record != pending_.end(); ++record) {
    Use insert((*statements_)[kInsert]);
    BindRecord(insert, *record);
    // An insert returns no rows, so SQLITE_DONE is its only success; anything else ends the loop
    // and skips the commit.
    written = insert.Step() == SQLITE_DONE;
  }
  if (written && transaction.Commit()) {
    ++changes_;  // data_version counts only other connections' commits
    return true;
  }
  const int result = sqlite3_errcode(db_);
  const std::string error = sqlite3_errmsg(db_);
  const std::string kept = std::to_string(pending_.size()) + (pending_.size() == 1 ? " batch record" : " batch records");
  // The low byte is the primary code, so extended results count too: SQLITE_BUSY_SNAPSHOT is 517,
  // and 517 & 0xff is 5, SQLITE_BUSY.
  if ((result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED) {
    why = "cannot write " + name_ + " now: another program is writing it; " + kept +
          " kept to be written when it can be";
  } else {
    why = "cannot write " + name_ + ": " + error + "; " + kept + " kept to be written when it can be";
  }
  return false;
}

std::vector<BatchRecord> BatchStore::List(const BatchFilter& filter, std::string* why) const {
  const std::lock_guard lock(mutex_);
  sqlite3_busy_timeout(db_, kReadWaitMs);
  // Both statements share their parameter numbers, except that ?3, the serial, is used only by the
  // second.
  Use list((*statements_)[filter.serial.empty() ? kList : kListSerial]);
  list.Bind(1, filter.since ? ToMs(*filter.since) : std::numeric_limits<std::int64_t>::min());
  list.Bind(2, filter.until ? ToMs(*filter.until) : std::numeric_limits<std::int64_t>::max());
  if (!filter.serial.empty()) list.Bind(3, filter.serial);
  // Without a position both halves are the largest integer, so every end time that can be read
  // back sorts before it and the first page starts at the newest record.
  list.Bind(4, filter.after ? ToMs(filter.after->end) : std::numeric_limits<std::int64_t>::max());
  list.Bind(5, filter.after ? filter.after->number : std::numeric_limits<std::int64_t>::max());
  const std::size_t limit = filter.limit > 0 ? static_cast<std::size_t>(filter.limit) : SIZE_MAX;
  std::vector<BatchRecord> records;
  std::size_t refused = 0;
  int result = SQLITE_ROW;
  // The size is tested before stepping, so reaching the limit leaves SQLITE_ROW in result, which
  // is not reported as an error. Refused rows do not use up the limit: with limit 2, the rows
  // good, refused, good give two records and one refusal.
  while (records.size() < limit && (result = list.Step()) == SQLITE_ROW) {
    if (std::optional<BatchRecord> record = ReadRecord(list.statement())) {
      records.push_back(std::move(*record));
    } else {
      ++refused;
    }
  }
  if (why != nullptr) {
    why->clear();
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
      *why = "cannot read the batch records in " + name_ + ": " + sqlite3_errmsg(db_);
    } else if (refused > 0) {
      *why = std::to_string(refused) + " batch records in " + name_ + " hold values this program never writes: " +
             "passed over";
    }
  }
  return records;
}

std::optional<BatchRecord> BatchStore::Find(std::int64_t number, std::string* why) const {
  const std::lock_guard lock(mutex_);
  sqlite3_busy_timeout(db_, kReadWaitMs);
  Use find((*statements_)[kFind]);
  find.Bind(1, number);
  // number is the primary key, so one step is enough: a row is the record, and SQLITE_DONE means
  // there is none.
  const int result = find.Step();
  std::optional<BatchRecord> record;
  if (result == SQLITE_ROW) record = ReadRecord(find.statement());
  if (why != nullptr) {
    why->clear();
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
      *why = "cannot read the batch records in " + name_ + ": " + sqlite3_errmsg(db_);
    } else if (result == SQLITE_ROW && !record) {
      *why = "batch record " + std::to_string(number) + " in " + name_ +
             " holds values this program never writes: passed over";
    }
  }
  return record;
}

std::vector<RecordedInstrument> BatchStore::Instruments() const {
  const std::lock_guard lock(mutex_);
  sqlite3_busy_timeout(db_, kReadWaitMs);
  Use list((*statements_)[kInstruments]);
  std::vector<RecordedInstrument> instruments;
  // Any result other than a row ends the loop, and the instruments gathered so far are returned.
  while (list.Step() == SQLITE_ROW) {
    RowReader row(list.statement());
    RecordedInstrument instrument{row.Text(0), row.Text(1)};
    if (row.ok()) instruments.push_back(std::move(instrument));
  }
  return instruments;
}

std::uint64_t BatchStore::Changes() const {
  const std::lock_guard lock(mutex_);
  Use version((*statements_)[kDataVersion]);
  if (version.Step() == SQLITE_ROW) {
    const std::int64_t now = sqlite3_column_int64(version.statement(), 0);
    // Other connections' commits show as a different data_version, while WriteAll counts this
    // store's own. If 3 was remembered and 4 is read, changes_ goes up by one; asking again reads
    // 4 and leaves it alone.
    if (now != dataVersion_) ++changes_;
    dataVersion_ = now;
  } else {
    ++changes_;  // cannot tell: list again
  }
  return changes_;
}

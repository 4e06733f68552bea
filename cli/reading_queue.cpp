/*
 * Keeps messages in an SQLite table until they are acknowledged, with one connection and one set
 * of prepared statements shared by all threads under a mutex. Appends insert a row and trim the
 * oldest rows in the same transaction, while drain steps read from the front and delete. The
 * in-memory size and next id mirror the file: they are loaded once at opening and afterwards
 * changed only when a transaction has committed. Drain steps give way to waiting appends through a
 * counter and a condition variable.
 */
#include "cli/reading_queue.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "cli/reading_queue_file.h"
#include "sqlite/statement_use.h"

namespace {

// These values index both the SQL texts and the prepared statements, so an entry added here needs
// its text at the same position in kSql.
enum Sql {
  kNextSeq,
  kInsert,
  kScanOldest,
  kMeasureUpTo,
  kDeleteUpTo,
  kDeleteOne,
  kAddDropped,
  kDropped,
  kClearDropped,
  kOldest,
  kSize,
  kSqlCount
};

// The first statement gives a new serial number 1 and otherwise counts on: a stored last_seq of 7
// becomes 8 and is returned.
constexpr std::array<const char*, kSqlCount> kSql = {
    "INSERT INTO instruments (serial, last_seq) VALUES (?1, 1) "
    "ON CONFLICT (serial) DO UPDATE SET last_seq = last_seq + 1 RETURNING last_seq",
    "INSERT INTO readings (id, serial, seq, taken, payload, topic) VALUES (?5, ?1, ?2, ?3, ?4, ?6)",
    "SELECT id, serial, taken, length(payload) FROM readings ORDER BY id",
    "SELECT count(*), coalesce(sum(length(payload)), 0) FROM readings WHERE id <= ?1",
    "DELETE FROM readings WHERE id <= ?1",
    "DELETE FROM readings WHERE id = ?1 RETURNING length(payload)",
    "UPDATE instruments SET dropped = dropped + ?2 WHERE serial = ?1",
    "SELECT serial, dropped FROM instruments WHERE dropped > 0",
    "UPDATE instruments SET dropped = 0 WHERE dropped > 0",
    "SELECT id, serial, seq, payload, topic FROM readings WHERE id > ?1 ORDER BY id LIMIT ?2",
    "SELECT count(*), coalesce(sum(length(payload)), 0), coalesce(max(id), 0) FROM readings",
};

}  // namespace

struct ReadingQueue::Statements {
  std::array<sqlite3_stmt*, kSqlCount> prepared{};
  // Entries never prepared are null, which sqlite3_finalize ignores, so a Prepare that stopped
  // halfway is cleaned up too.
  ~Statements() {
    for (sqlite3_stmt* statement : prepared) sqlite3_finalize(statement);
  }
  sqlite3_stmt* operator[](Sql which) const { return prepared[which]; }
};

// The lock for an append, which goes before every drain step waiting.
class ReadingQueue::AppendTurn {
 public:
  explicit AppendTurn(ReadingQueue& queue) : queue_(queue) {
    // Announced before the lock is requested, so that a drain step getting the mutex first sees
    // the count and waits. It is taken back once the lock is held, since the mutex itself then
    // keeps drains out.
    queue_.appendsWaiting_.fetch_add(1);
    lock_ = std::unique_lock(queue_.mutex_);
    queue_.appendsWaiting_.fetch_sub(1);
  }
  ~AppendTurn() {
    // Unlocked before the notification, so a woken drain step does not run straight into a mutex
    // still held here.
    lock_.unlock();
    queue_.appendDone_.notify_all();
  }
  AppendTurn(const AppendTurn&) = delete;
  AppendTurn& operator=(const AppendTurn&) = delete;

 private:
  ReadingQueue& queue_;
  std::unique_lock<std::mutex> lock_;
};

// Waiting releases the mutex, which lets the announced append in. The count is checked again after
// each wake-up or after 100 ms at the latest, so a missed notification costs only a short delay.
std::unique_lock<std::mutex> ReadingQueue::DrainTurn() {
  std::unique_lock lock(mutex_);
  while (appendsWaiting_.load() > 0) appendDone_.wait_for(lock, std::chrono::milliseconds(100));
  return lock;
}

std::unique_ptr<ReadingQueue> ReadingQueue::Open(const std::filesystem::path& file, const ReadingQueueLimits& limits,
                                                 std::string& why) {
  sqlite3* db = OpenReadingQueueFile(file, why);
  if (db == nullptr) return nullptr;
  // The constructor is private, hence plain new. The queue owns `db` from here on, so a failed
  // Prepare closes it through the destructor.
  std::unique_ptr<ReadingQueue> queue(new ReadingQueue(db, file.string(), limits));
  if (!queue->Prepare(why)) return nullptr;
  return queue;
}

ReadingQueue::ReadingQueue(sqlite3* db, std::string name, const ReadingQueueLimits& limits)
    : db_(db), name_(std::move(name)), limits_(limits), statements_(std::make_unique<Statements>()) {}

ReadingQueue::~ReadingQueue() {
  statements_.reset();  // every statement finalised before the close
  sqlite3_close(db_);
}

bool ReadingQueue::Prepare(std::string& why) {
  for (int which = 0; which < kSqlCount; ++which) {
    if (sqlite3_prepare_v3(db_, kSql[which], -1, SQLITE_PREPARE_PERSISTENT, &statements_->prepared[which],
                           nullptr) != SQLITE_OK) {
      return Failed("cannot read", why);
    }
  }
  // The one full count of the table. An empty table yields 0 for the highest id, so ids start at
  // 1; with a highest id of 41 the next is 42.
  Use size((*statements_)[kSize]);
  if (size.Step() != SQLITE_ROW) return Failed("cannot read", why);
  size_ = {size.Int(0), size.Int(1)};
  nextId_ = size.Int(2) + 1;
  return true;
}

// Reads the connection's latest error, so it must be called before any other SQLite call on `db_`
// replaces that message.
bool ReadingQueue::Failed(const char* doing, std::string& why) {
  why = std::string(doing) + " the reading queue " + name_ + ": " + sqlite3_errmsg(db_);
  return false;
}

// nullopt_t converts to whichever optional the caller returns.
std::nullopt_t ReadingQueue::NoResult(const char* doing, std::string& why) {
  Failed(doing, why);
  return std::nullopt;
}

std::optional<std::int64_t> ReadingQueue::Append(const std::string& serial, Clock::time_point taken,
                                                 const PayloadBuilder& build, std::string& why) {
  return Queue(serial, taken, kReadingsTopic, true, build, why);
}

bool ReadingQueue::AppendMessage(const std::string& serial, Clock::time_point taken, const std::string& topic,
                                 const std::string& payload, std::string& why) {
  return Queue(serial, taken, topic, false, [&payload](std::int64_t) { return payload; }, why).has_value();
}

// Number, row and drops share one transaction, so they take effect together or not at all. The
// size is worked out in a local copy and `size_` and `nextId_` move only after the commit, which
// keeps them in step with the file when a step fails. Messages that are not numbered carry 0.
std::optional<std::int64_t> ReadingQueue::Queue(const std::string& serial, Clock::time_point taken,
                                                const std::string& topic, bool numbered, const PayloadBuilder& build,
                                                std::string& why) {
  const std::int64_t takenMs = std::chrono::duration_cast<std::chrono::milliseconds>(taken.time_since_epoch()).count();
  const AppendTurn turn(*this);
  Transaction transaction(db_);
  if (!transaction.Begin()) return NoResult("cannot write", why);
  std::int64_t seq = 0;
  if (numbered) {
    Use next((*statements_)[kNextSeq]);
    if (next.Bind(1, serial).Step() != SQLITE_ROW) return NoResult("cannot write", why);
    seq = next.Int(0);
  }
  const std::string payload = build(seq);
  {
    Use insert((*statements_)[kInsert]);
    insert.Bind(1, serial).Bind(2, seq).Bind(3, takenMs).BindBlob(4, payload).Bind(5, nextId_).Bind(6, topic);
    if (insert.Step() != SQLITE_DONE) return NoResult("cannot write", why);
  }
  ReadingQueueSize size{size_.readings + 1, size_.bytes + static_cast<std::int64_t>(payload.size())};
  // The new row is already in the table, so the scan can reach it as well.
  if (!DropBeyondCaps(takenMs, size, why)) return std::nullopt;
  if (!transaction.Commit()) return NoResult("cannot write", why);
  size_ = size;
  ++nextId_;
  return seq;
}

// The oldest readings go while the queue holds more bytes than its cap or
// they are older than the age cap behind `newestMs`; `size` follows.
bool ReadingQueue::DropBeyondCaps(std::int64_t newestMs, ReadingQueueSize& size, std::string& why) {
  const std::int64_t maxAgeMs = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.maxAge).count();
  // Measured from the message being appended, not from the present time.
  const std::int64_t cutoffMs = newestMs - maxAgeMs;
  std::map<std::string, std::int64_t> dropped;
  std::int64_t lastDropped = 0;
  {
    Use oldest((*statements_)[kScanOldest]);
    for (;;) {
      const int result = oldest.Step();
      if (result == SQLITE_DONE) break;
      if (result != SQLITE_ROW) return Failed("cannot write", why);
      // Rows are visited in id order and the scan ends at the first one that breaks neither cap.
      // With a cap of 100 bytes and recent rows of 60, 50 and 30, the total of 140 drops the first
      // row, leaving 80, and the second row ends the scan.
      if (size.bytes <= limits_.maxBytes && oldest.Int(2) >= cutoffMs) break;
      lastDropped = oldest.Int(0);
      ++dropped[oldest.Text(1)];
      size.readings -= 1;
      size.bytes -= oldest.Int(3);
    }
  }
  // Ids start at 1, so 0 means nothing was dropped.
  if (lastDropped == 0) return true;
  {
    // The dropped rows are a run from the front, so one delete up to the last id covers them. It
    // comes after the scan's block, so that no rows are deleted under a running select.
    Use remove((*statements_)[kDeleteUpTo]);
    if (remove.Bind(1, lastDropped).Step() != SQLITE_DONE) return Failed("cannot write", why);
  }
  for (const auto& [serial, count] : dropped) {
    Use add((*statements_)[kAddDropped]);
    if (add.Bind(1, serial).Bind(2, count).Step() != SQLITE_DONE) return Failed("cannot write", why);
  }
  return true;
}

std::optional<std::vector<QueuedReading>> ReadingQueue::Oldest(std::size_t count, std::int64_t after,
                                                               std::string& why) {
  const std::unique_lock lock = DrainTurn();
  std::vector<QueuedReading> readings;
  Use oldest((*statements_)[kOldest]);
  // Clamped before the cast, because a count that turned negative would mean no limit at all to
  // SQLite.
  const auto limit = static_cast<std::int64_t>(std::min<std::size_t>(count, std::numeric_limits<std::int64_t>::max()));
  oldest.Bind(1, after).Bind(2, limit);
  int result = SQLITE_ROW;
  while ((result = oldest.Step()) == SQLITE_ROW) {
    readings.push_back({oldest.Int(0), oldest.Text(1), oldest.Int(2), oldest.Text(3), oldest.Text(4)});
  }
  // A read that broke off partway returns nothing rather than a shortened list that looks
  // complete.
  if (result != SQLITE_DONE) return NoResult("cannot read", why);
  return readings;
}

bool ReadingQueue::Remove(const std::vector<std::int64_t>& ids, std::string& why) {
  const std::unique_lock lock = DrainTurn();
  Transaction transaction(db_);
  if (!transaction.Begin()) return Failed("cannot write", why);
  ReadingQueueSize size = size_;
  for (const std::int64_t id : ids) {
    Use remove((*statements_)[kDeleteOne]);
    remove.Bind(1, id);
    int result = SQLITE_ROW;
    // The delete returns the length of the row it removed. An id that is gone, or listed twice,
    // gives no row, so its bytes are subtracted only once.
    while ((result = remove.Step()) == SQLITE_ROW) {
      size.readings -= 1;
      size.bytes -= remove.Int(0);
    }
    if (result != SQLITE_DONE) return Failed("cannot write", why);
  }
  if (!transaction.Commit()) return Failed("cannot write", why);
  size_ = size;
  return true;
}

bool ReadingQueue::RemoveUpTo(std::int64_t id, std::string& why) {
  const std::unique_lock lock = DrainTurn();
  Transaction transaction(db_);
  if (!transaction.Begin()) return Failed("cannot write", why);
  ReadingQueueSize size = size_;
  {
    // Must run before the delete, as the rows can no longer be measured afterwards; the lock keeps
    // both statements on the same rows.
    Use measure((*statements_)[kMeasureUpTo]);
    if (measure.Bind(1, id).Step() != SQLITE_ROW) return Failed("cannot write", why);
    size.readings -= measure.Int(0);
    size.bytes -= measure.Int(1);
  }
  {
    Use remove((*statements_)[kDeleteUpTo]);
    if (remove.Bind(1, id).Step() != SQLITE_DONE) return Failed("cannot write", why);
  }
  if (!transaction.Commit()) return Failed("cannot write", why);
  size_ = size;
  return true;
}

// Reading and clearing share a transaction under the lock, so no drop can be counted between them
// and then wiped unseen. If the commit fails, the caller gets no counts.
std::optional<std::map<std::string, std::int64_t>> ReadingQueue::TakeDropped(std::string& why) {
  const std::unique_lock lock = DrainTurn();
  Transaction transaction(db_);
  if (!transaction.Begin()) return NoResult("cannot write", why);
  std::map<std::string, std::int64_t> dropped;
  {
    Use counts((*statements_)[kDropped]);
    int result = SQLITE_ROW;
    while ((result = counts.Step()) == SQLITE_ROW) dropped[counts.Text(0)] = counts.Int(1);
    if (result != SQLITE_DONE) return NoResult("cannot read", why);
  }
  // With nothing dropped, the update is skipped.
  if (!dropped.empty()) {
    Use clear((*statements_)[kClearDropped]);
    if (clear.Step() != SQLITE_DONE) return NoResult("cannot write", why);
  }
  if (!transaction.Commit()) return NoResult("cannot write", why);
  return dropped;
}

ReadingQueueSize ReadingQueue::Size() {
  // Takes the plain lock without giving way to waiting appends, since it only copies two numbers
  // from memory.
  const std::lock_guard lock(mutex_);
  return size_;
}

#pragma once
// Every completed batch, kept in "Batches.db" beside "DevicesDB.str": an
// SQLite file that the window and the service write side by side, each
// with a BatchStore of its own (possibly in two processes).
//
//   std::string why;
//   auto store = BatchStore::Open(folder / "Batches.db", why);
//   if (!store) -> show why
//   // the poll that saw a batch end:
//   if (const std::string problem = store->Add(record); !problem.empty()) -> report it
//   // now and then (a timer), while store->Pending() > 0:
//   if (const std::string problem = store->Flush(); !problem.empty()) -> report it
//   // the history:
//   for (const BatchRecord& r : store->List({.serial = "12345", .limit = 100})) ...
//
// A write never holds up the poll for long: when another program is in the
// middle of writing (or the file is damaged, the disk full), the record is
// kept in memory, in order, and written by the next Add or Flush. A record
// leaves memory only once its transaction committed, so none is lost or
// written twice. The problem is returned when a spell of failures begins,
// so that the caller reports it once, not at every poll.
//
// Durability: WAL mode with synchronous=NORMAL: a record added survives the
// program being killed; a power cut may lose the last moments' records, and
// never damages the file. Times are kept to the millisecond.
//
// Text read back from the file is not trusted: a record with absurd values
// (texts beyond kMaxRecordText bytes, an unknown ending, times outside 1970
// to 2200, a column of the wrong type) is passed over, and counted in the
// problem List and Find give.
//
// Threads: every member may be called from any thread; one connection
// serves all, one call at a time.
//
// While a store is open, nothing else in the process may open the file
// other than through SQLite (a copy, a backup): closing any descriptor of a
// file ends every POSIX lock the process holds on it, its connections' too.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/batch_record.h"

struct sqlite3;

// Where a record stands in List's order: by its end, then by its number.
struct BatchPosition {
  WallClock::time_point end{};
  std::int64_t number = 0;
};

// Which records List gives: those of one instrument (all when `serial` is
// empty) that ended at or after `since` and before `until`, newest first,
// at most `limit` of them (0: all); with `after`, only those listed after
// that position (a page of a long list: `after` the last record of the page
// before).
struct BatchFilter {
  std::string serial{};
  std::optional<WallClock::time_point> since{}, until{};
  int limit = 0;
  std::optional<BatchPosition> after{};
};

// An instrument that has records, with its friendly name in the newest one.
struct RecordedInstrument {
  std::string serial;
  std::string name;
};

// The longest text a record holds in any of its fields: a longer one is cut
// there when written (the instrument's and the system's texts are far
// shorter), and a record read back with a longer one is passed over.
constexpr std::size_t kMaxRecordText = 4096;

class BatchStore {
 public:
  // Opens the records in `file`, creating it (mode 0644) when there is none
  // and upgrading a file of an older version. nullptr, with a message that
  // names the file and what to do in `why`, when the file is refused (a
  // symbolic link, not a regular file, not a database, not ours, of a newer
  // version, damaged, locked for seconds); a refused file is left as it was.
  static std::unique_ptr<BatchStore> Open(const std::filesystem::path& file, std::string& why);
  // Makes a last attempt, waiting up to two seconds for another program's
  // transaction, to write what is kept in memory; what still cannot be
  // written is lost (Pending tells beforehand).
  ~BatchStore();
  BatchStore(const BatchStore&) = delete;
  BatchStore& operator=(const BatchStore&) = delete;

  // Stores the record, behind any still kept in memory; the file gives it
  // its number. The problem, when this begins a spell of failures; empty
  // otherwise (also while a spell goes on).
  std::string Add(BatchRecord record);
  // Writes the records kept in memory; the problem as Add gives it.
  std::string Flush();
  // Records kept in memory, not yet in the file.
  std::size_t Pending() const;

  // The records `filter` picks from the file, newest first (by end, then by
  // number). `why`, when given: what went wrong reading, or how many
  // records were passed over; empty when all went well.
  std::vector<BatchRecord> List(const BatchFilter& filter, std::string* why = nullptr) const;
  // The record numbered `number`; nullopt when there is none (or it was
  // passed over: `why` says so).
  std::optional<BatchRecord> Find(std::int64_t number, std::string* why = nullptr) const;
  // Every instrument with records in the file, by serial number.
  std::vector<RecordedInstrument> Instruments() const;
  // A number that is another one whenever records were written to the file
  // since it was last asked, by this store or by another program: a list
  // shown needs listing again only when it changes. Takes microseconds.
  std::uint64_t Changes() const;

 private:
  struct Statements;
  BatchStore(sqlite3* db, std::string name);
  bool Prepare(std::string& why);
  std::string WritePending();
  bool WriteAll(int waitMs, std::string& why);

  sqlite3* db_;
  const std::string name_;  // the file, for messages
  std::unique_ptr<Statements> statements_;
  mutable std::mutex mutex_;
  std::deque<BatchRecord> pending_;
  bool failing_ = false;  // the last write failed; its problem was returned
  // What Changes gives, and SQLite's count of other connections' commits
  // when it was last asked.
  mutable std::uint64_t changes_ = 0;
  mutable std::int64_t dataVersion_ = 0;
};

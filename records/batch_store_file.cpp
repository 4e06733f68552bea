#include "records/batch_store_file.h"

#include <sqlite3.h>

#include <cstdint>
#include <iterator>

#include "sqlite/sqlite_file.h"

namespace {

// In the file's header: batch records of ours, not any SQLite file ("KBAT").
constexpr std::int64_t kApplicationId = 0x4B424154;

// The steps that bring a file to this version, in order: step i takes a file
// of version i to version i + 1 (version 0: a bare SQLite file). Steps are
// only ever added, never changed.
//
// Times are milliseconds since 1970, UTC. `ending` is one of "completed",
// "stopped", "reset", "instrument lost", "unseen". The indexes serve the
// newest first (by end, then number), one instrument's records, and a range
// of times.
const char* const kUpgrades[] = {
    R"(
CREATE TABLE batches (
  number INTEGER PRIMARY KEY,
  serial TEXT NOT NULL,
  name TEXT NOT NULL,
  start_ms INTEGER NOT NULL,
  start_seen INTEGER NOT NULL,  -- 0: running when first seen, began before start_ms
  end_ms INTEGER NOT NULL,
  end_seen INTEGER NOT NULL,    -- 0: polls missed across the end, ended by end_ms
  target TEXT NOT NULL,
  batch_count TEXT NOT NULL,
  total_at_start TEXT NOT NULL,
  total_at_end TEXT NOT NULL,
  ending TEXT NOT NULL,
  scale_factor TEXT NOT NULL,
  decimal_places TEXT NOT NULL,
  prebatch TEXT NOT NULL,
  correction TEXT NOT NULL,
  settings_digest TEXT NOT NULL,
  user_name TEXT NOT NULL,
  host_name TEXT NOT NULL,
  program TEXT NOT NULL
);
CREATE INDEX batches_by_end ON batches (end_ms);
CREATE INDEX batches_by_serial ON batches (serial, end_ms);
)",
};
constexpr std::int64_t kSchemaVersion = std::size(kUpgrades);

// Opening waits this long for another program's lock (a checkpoint, an
// upgrade running elsewhere) before the file is called in use.
constexpr int kOpenWaitMs = 2000;

// WAL beyond this is cut back at each checkpoint.
constexpr const char* kSettings = "PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=8388608;";

const char* const kMoveAside = ": move it aside, or remove it";

// What SQLite's result says about the file, for a refusal.
std::string Refusal(const std::string& name, int result) {
  switch (result & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return name + " stays locked by another program: close it, or try again";
    case SQLITE_NOTADB:
      return name + " is not a batch record file (not an SQLite database)" + kMoveAside;
    case SQLITE_CORRUPT:
      return name + " is damaged: move it aside (to recover the records it holds) or remove it";
    default:
      return "cannot open " + name + ": " + sqlite3_errstr(result);
  }
}

// A bare SQLite file (no tables, no marks) is ours to set up; otherwise it
// must be ours, of this version or an older one.
bool Acceptable(const FileIdentity& identity, const std::string& name, std::string& why) {
  if (identity.Bare()) return true;
  if (identity.application != kApplicationId) {
    why = name + " is not a batch record file (another program's database)" + kMoveAside;
    return false;
  }
  if (identity.version > kSchemaVersion) {
    why = name + " was written by a newer version of Kessor USB Interface (batch records version " +
          std::to_string(identity.version) + ", this version reads up to " + std::to_string(kSchemaVersion) +
          "): use the newer version, or move the file aside";
    return false;
  }
  return true;
}

// Reads the file's header and structure before anything is written, so that
// a file refused is left as it was.
bool Vet(sqlite3* db, const std::string& name, FileIdentity& identity, std::string& why) {
  int result = ReadIdentity(db, identity);
  if (result != SQLITE_OK) {
    why = Refusal(name, result);
    return false;
  }
  if (!Acceptable(identity, name, why)) return false;
  if (identity.tables == 0) return true;
  std::string damage;
  result = QuickCheck(db, damage);
  if (result != SQLITE_OK) {
    why = Refusal(name, result);
    return false;
  }
  if (!damage.empty()) {
    why = name + " is damaged (" + damage + "): move it aside (to recover the records it holds) or remove it";
    return false;
  }
  return true;
}

// Brings the file to this version. The header is read again inside the
// transaction: another program opening the same file at the same moment
// may have done it already.
bool Upgrade(sqlite3* db, const std::string& name, std::string& why) {
  int result = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  FileIdentity identity;
  if (result == SQLITE_OK) result = ReadIdentity(db, identity);
  if (result == SQLITE_OK && !Acceptable(identity, name, why)) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  for (std::int64_t version = identity.version; result == SQLITE_OK && version < kSchemaVersion; ++version) {
    result = sqlite3_exec(db, kUpgrades[version], nullptr, nullptr, nullptr);
  }
  if (result == SQLITE_OK && identity.version < kSchemaVersion) {
    const std::string mark = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                             "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    result = sqlite3_exec(db, mark.c_str(), nullptr, nullptr, nullptr);
  }
  if (result == SQLITE_OK) result = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) return true;
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  why = Refusal(name, result);
  return false;
}

bool SetUp(sqlite3* db, const std::string& name, const FileIdentity& identity, std::string& why) {
  // Another program opening the file at the same moment may hold it while
  // it turns it to WAL itself.
  bool wal = false;
  int result = TurnToWal(db, kOpenWaitMs, wal);
  if (result == SQLITE_OK && !wal) {
    why = "cannot use " + name + ": its file system does not take SQLite's WAL mode";
    return false;
  }
  if (result == SQLITE_OK) result = sqlite3_exec(db, kSettings, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) {
    why = Refusal(name, result);
    return false;
  }
  return identity.version == kSchemaVersion || Upgrade(db, name, why);
}

}  // namespace

sqlite3* OpenBatchStoreFile(const std::filesystem::path& file, std::string& why) {
  const std::string name = file.string();
  // A missing file is left to SQLite to create: opening and closing the file
  // here would drop every lock this process's other connections hold on it
  // (closing any descriptor of a file ends all the process's POSIX locks on
  // it), and another program could then take the file for its own in the
  // middle of their transactions.
  if (!VetFiles(file, "a batch record file", why)) return nullptr;
  sqlite3* db = nullptr;
  // NOFOLLOW: a link put in its place since is refused all the same. A new
  // file gets mode 0644, less the umask, as "DevicesDB.str" does; its WAL
  // and shared-memory files get the file's mode.
  const int result = sqlite3_open_v2(
      name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
      nullptr);
  if (result != SQLITE_OK) {
    why = Refusal(name, result);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kOpenWaitMs);
  FileIdentity identity;
  if (!Vet(db, name, identity, why) || !SetUp(db, name, identity, why)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

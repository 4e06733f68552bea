#include "cli/reading_queue_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "sqlite/sqlite_file.h"

namespace {

// In the file's header: a queue of ours, not any SQLite file ("KRQ1").
constexpr std::int64_t kApplicationId = 0x4B525131;
// 2: each message names the last level of its topic (readings, batches).
constexpr std::int64_t kSchemaVersion = 2;

const char* const kSchema = R"(
CREATE TABLE instruments (
  serial TEXT PRIMARY KEY,
  last_seq INTEGER NOT NULL,          -- the last sequence number given out
  dropped INTEGER NOT NULL DEFAULT 0  -- readings the caps dropped, not yet taken
) WITHOUT ROWID;
CREATE TABLE readings (
  id INTEGER PRIMARY KEY,  -- given by ReadingQueue, counting up
  serial TEXT NOT NULL,
  seq INTEGER NOT NULL,
  taken INTEGER NOT NULL,  -- milliseconds since 1970, for the age cap
  payload BLOB NOT NULL,
  topic TEXT NOT NULL DEFAULT 'readings'  -- PREFIX/SERIAL/topic
);
)";
// From each version to the next, in one transaction with its number.
const char* const kUpgradeFrom1 = "ALTER TABLE readings ADD COLUMN topic TEXT NOT NULL DEFAULT 'readings';";

// WAL beyond this is cut back at each checkpoint.
constexpr const char* kSettings = "PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=8388608;";

const char* const kNotOurs = ": move it aside, or give the service another state folder";
const char* const kDamaged = ": move it aside (to recover what it holds) or remove it; the readings still in it are "
                             "not sent";

// A missing queue file is created here, exclusively and private to the
// service, so that SQLite only opens what was looked at. The queue is
// opened by one service alone, which holds it exclusively from its first
// read, so closing this descriptor drops no other connection's locks.
bool Create(const std::filesystem::path& file, std::string& why) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    why = "cannot create " + file.string() + ": " + std::generic_category().message(errno);
    return false;
  }
  return true;
}

// What SQLite's result says about the file, for a refusal.
std::string Refusal(const std::string& name, int result) {
  switch (result & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return name + " is in use by another process: is the service already running with this state folder?";
    case SQLITE_NOTADB:
      return name + " is not a reading queue (not an SQLite database)" + kNotOurs;
    case SQLITE_CORRUPT:
      return name + " is damaged" + kDamaged;
    default:
      return "cannot open " + name + ": " + sqlite3_errstr(result);
  }
}

// Reads the file's header and structure before anything is written, so that
// a file refused is left as it was. `fresh`: an empty file, ours to set up.
bool Vet(sqlite3* db, const std::string& name, bool& fresh, bool& older, std::string& why) {
  FileIdentity identity;
  int result = ReadIdentity(db, identity);
  if (result != SQLITE_OK) {
    why = Refusal(name, result);
    return false;
  }
  const std::int64_t version = identity.version;
  fresh = identity.Bare();
  older = version == 1;
  if (fresh) return true;
  if (identity.application != kApplicationId) {
    why = name + " is another program's database, not a reading queue" + kNotOurs;
    return false;
  }
  if (version != kSchemaVersion && version != 1) {
    why = name + " is a reading queue of another version of kessor-cli (" + std::to_string(version) +
          "): run that version until the queue is empty, or move the file aside";
    return false;
  }
  std::string damage;
  result = QuickCheck(db, damage);
  if (result != SQLITE_OK) {
    why = Refusal(name, result);
    return false;
  }
  if (!damage.empty()) {
    why = name + " is damaged (" + damage + ")" + kDamaged;
    return false;
  }
  return true;
}

bool SetUp(sqlite3* db, const std::string& name, bool fresh, bool older, std::string& why) {
  // Each reading is a transaction of its own, and each writes every page it
  // touches to the WAL whole: small pages write a third of what the usual
  // 4 kB do, for a disk that takes hundreds of readings a second.
  int result = fresh ? sqlite3_exec(db, "PRAGMA page_size=1024", nullptr, nullptr, nullptr) : SQLITE_OK;
  // The queue is held exclusively: no other program turns it meanwhile.
  bool wal = false;
  if (result == SQLITE_OK) result = TurnToWal(db, 0, wal);
  if (result == SQLITE_OK && !wal) {
    why = "cannot use " + name + ": its file system does not take SQLite's WAL mode";
    return false;
  }
  if (result == SQLITE_OK) result = sqlite3_exec(db, kSettings, nullptr, nullptr, nullptr);
  if (result == SQLITE_OK && fresh) {
    const std::string create = std::string("BEGIN IMMEDIATE;") + kSchema + "PRAGMA application_id=" +
                               std::to_string(kApplicationId) + "; PRAGMA user_version=" +
                               std::to_string(kSchemaVersion) + "; COMMIT;";
    result = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  if (result == SQLITE_OK && older) {
    // A queue of the version before keeps its readings and numbers.
    const std::string upgrade = std::string("BEGIN IMMEDIATE;") + kUpgradeFrom1 +
                                "PRAGMA user_version=" + std::to_string(kSchemaVersion) + "; COMMIT;";
    result = sqlite3_exec(db, upgrade.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  if (result == SQLITE_OK) return true;
  why = Refusal(name, result);
  return false;
}

}  // namespace

sqlite3* OpenReadingQueueFile(const std::filesystem::path& file, std::string& why) {
  const std::string name = file.string();
  if (!VetFiles(file, "a reading queue", why) || !Create(file, why)) return nullptr;
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE: VetFiles made the file. NOFOLLOW: a link put in
  // its place since is refused all the same.
  const int result =
      sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  if (result != SQLITE_OK) {
    why = Refusal(name, result);
    sqlite3_close(db);
    return nullptr;
  }
  // Exclusive from the first read to the close: a second service on the same
  // state folder is refused instead of sending every reading twice, and the
  // WAL needs no shared-memory file.
  bool fresh = false;
  bool older = false;
  const int locking = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
  if (locking != SQLITE_OK) why = Refusal(name, locking);
  if (locking != SQLITE_OK || !Vet(db, name, fresh, older, why) || !SetUp(db, name, fresh, older, why)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

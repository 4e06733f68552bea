#include "cli/reading_queue_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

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

std::string ErrnoText(int error) { return std::generic_category().message(error); }

const char* Kind(mode_t mode) {
  return S_ISDIR(mode) ? "a folder" : S_ISFIFO(mode) ? "a pipe" : S_ISSOCK(mode) ? "a socket"
         : S_ISCHR(mode) || S_ISBLK(mode) ? "a device" : "not a regular file";
}

// The queue file, its WAL and its shared-memory file: each a regular file
// or absent. A link could send the service's writes anywhere, and opening a
// pipe or a device could block or never end. A missing queue file is created
// here, exclusively, so that SQLite only opens what was looked at.
bool VetFiles(const std::filesystem::path& file, std::string& why) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string name = file.string() + suffix;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      why = "cannot read " + name + ": " + ErrnoText(errno);
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      why = name + " is a symbolic link, not a reading queue: remove the link";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      why = name + " is " + Kind(st.st_mode) + ", not a reading queue: remove it";
      return false;
    }
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    why = "cannot create " + file.string() + ": " + ErrnoText(errno);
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

// The first column of the first row `sql` returns, as text; SQLite's result.
int QueryText(sqlite3* db, const char* sql, std::string& text) {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (result == SQLITE_OK) {
    result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      text = value != nullptr ? value : "";
      result = SQLITE_OK;
    } else if (result == SQLITE_DONE) {
      text.clear();
      result = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  return result;
}

int QueryInt(sqlite3* db, const char* sql, std::int64_t& value) {
  std::string text;
  const int result = QueryText(db, sql, text);
  value = text.empty() ? 0 : std::stoll(text);
  return result;
}

// Reads the file's header and structure before anything is written, so that
// a file refused is left as it was. `fresh`: an empty file, ours to set up.
bool Vet(sqlite3* db, const std::string& name, bool& fresh, bool& older, std::string& why) {
  std::int64_t application = 0, version = 0, tables = 0;
  int result = QueryInt(db, "PRAGMA application_id", application);
  if (result == SQLITE_OK) result = QueryInt(db, "PRAGMA user_version", version);
  if (result == SQLITE_OK) result = QueryInt(db, "SELECT count(*) FROM sqlite_schema", tables);
  if (result != SQLITE_OK) {
    why = Refusal(name, result);
    return false;
  }
  fresh = application == 0 && version == 0 && tables == 0;
  older = version == 1;
  if (fresh) return true;
  if (application != kApplicationId) {
    why = name + " is another program's database, not a reading queue" + kNotOurs;
    return false;
  }
  if (version != kSchemaVersion && version != 1) {
    why = name + " is a reading queue of another version of kessor-cli (" + std::to_string(version) +
          "): run that version until the queue is empty, or move the file aside";
    return false;
  }
  std::string check;
  result = QueryText(db, "PRAGMA quick_check(1)", check);
  if (result != SQLITE_OK) {
    why = Refusal(name, result);
    return false;
  }
  if (check != "ok") {
    // "*** in database main ***\nPage 4: ...": the page's line says enough.
    why = name + " is damaged (" + check.substr(check.rfind('\n') + 1) + ")" + kDamaged;
    return false;
  }
  return true;
}

bool SetUp(sqlite3* db, const std::string& name, bool fresh, bool older, std::string& why) {
  // Each reading is a transaction of its own, and each writes every page it
  // touches to the WAL whole: small pages write a third of what the usual
  // 4 kB do, for a disk that takes hundreds of readings a second.
  int result = fresh ? sqlite3_exec(db, "PRAGMA page_size=1024", nullptr, nullptr, nullptr) : SQLITE_OK;
  std::string mode;
  if (result == SQLITE_OK) result = QueryText(db, "PRAGMA journal_mode=WAL", mode);
  if (result == SQLITE_OK && mode != "wal") {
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
  if (!VetFiles(file, why)) return nullptr;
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

#include "sqlite/sqlite_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace {

const char* Kind(mode_t mode) {
  return S_ISDIR(mode) ? "a folder" : S_ISFIFO(mode) ? "a pipe" : S_ISSOCK(mode) ? "a socket"
         : S_ISCHR(mode) || S_ISBLK(mode) ? "a device" : "not a regular file";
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

}  // namespace

bool VetFiles(const std::filesystem::path& file, const std::string& kind, std::string& why) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string name = file.string() + suffix;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      why = "cannot read " + name + ": " + std::generic_category().message(errno);
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      why = name + " is a symbolic link, not " + kind + ": remove the link";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      why = name + " is " + Kind(st.st_mode) + ", not " + kind + ": remove it";
      return false;
    }
  }
  return true;
}

int ReadIdentity(sqlite3* db, FileIdentity& identity) {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(db,
                                  "SELECT (SELECT application_id FROM pragma_application_id), "
                                  "(SELECT user_version FROM pragma_user_version), "
                                  "(SELECT count(*) FROM sqlite_schema)",
                                  -1, &statement, nullptr);
  if (result == SQLITE_OK) {
    result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
      identity = {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                  sqlite3_column_int64(statement, 2)};
      result = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  return result;
}

int QuickCheck(sqlite3* db, std::string& damage) {
  std::string check;
  const int result = QueryText(db, "PRAGMA quick_check(1)", check);
  // "*** in database main ***\nPage 4: ...": the page's line says enough.
  damage = result != SQLITE_OK || check == "ok" ? std::string() : check.substr(check.rfind('\n') + 1);
  return result;
}

int TurnToWal(sqlite3* db, int waitMs, bool& wal) {
  std::string mode;
  int result = QueryText(db, "PRAGMA journal_mode=WAL", mode);
  for (int waited = 0, wait = 1; result == SQLITE_BUSY && waited < waitMs; waited += wait, wait *= 2) {
    sqlite3_sleep(wait);
    result = QueryText(db, "PRAGMA journal_mode=WAL", mode);
  }
  wal = mode == "wal";
  return result;
}

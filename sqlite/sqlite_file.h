#pragma once
// The checks a program's SQLite file passes before it is opened or written,
// so that a file refused is left as it was.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

// The file, its WAL and its shared-memory file: each a regular file or
// absent. A link could send the writes anywhere, and opening a pipe or a
// device could block or never end. `kind` names what the file should be
// ("a reading queue"), for the message in `why`.
bool VetFiles(const std::filesystem::path& file, const std::string& kind, std::string& why);

// What the file's header says it is.
struct FileIdentity {
  std::int64_t application = 0;  // PRAGMA application_id
  std::int64_t version = 0;      // PRAGMA user_version
  std::int64_t tables = 0;       // entries in its schema
  // A new or bare SQLite file: no marks, nothing in it; its opener's to set up.
  bool Bare() const { return application == 0 && version == 0 && tables == 0; }
};
// Read in one statement, so from one snapshot: read piece by piece, the
// header could be seen half before and half after another program's
// upgrade. SQLite's result.
int ReadIdentity(sqlite3* db, FileIdentity& identity);

// SQLite's quick check of the file's structure: SQLite's result, and in
// `damage` the first fault found ("Page 4: ..."), empty when there is none.
int QuickCheck(sqlite3* db, std::string& damage);

// Turns the file to WAL mode. Turning needs every other program out of
// the file, and SQLite does not wait for that (two programs could each wait
// for the other): it answers "busy" at once. So this tries again, a little
// longer each time, for up to `waitMs`. SQLite's result, and in `wal`
// whether the file is now in WAL mode (a file system may not take it).
int TurnToWal(sqlite3* db, int waitMs, bool& wal);

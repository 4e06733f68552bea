#pragma once
// "Batches.db" as a file: checked, opened and brought to this program's
// version, or refused with a message that says what to do. BatchStore
// builds on it; nothing else needs it.

#include <filesystem>
#include <string>

struct sqlite3;

// The records' database in `file`, created when there is none: WAL mode,
// synchronous=NORMAL, shared with every other program that has it open
// (the window and the service write it side by side), with the records'
// tables of this version. A file of an older version is upgraded in one
// transaction. nullptr with the reason in `why` when the file (or its WAL or
// shared-memory file) is a link or not a regular file, is not a database, is
// another program's database, was written by a newer version, is damaged
// or stays locked; such a file is left exactly as it was.
sqlite3* OpenBatchStoreFile(const std::filesystem::path& file, std::string& why);

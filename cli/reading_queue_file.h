#pragma once
// The reading queue's SQLite file: checked, opened for this process alone
// and set up, or refused with a message that says what to do. ReadingQueue
// builds on it; nothing else needs it.

#include <filesystem>
#include <string>

struct sqlite3;

// The queue's database in `file`, created when there is none: WAL mode,
// synchronous=NORMAL, held exclusively until it is closed, with the queue's
// tables. nullptr with the reason in `why` when the file (or its WAL) is a
// link or not a regular file, is in use by another process, is not a
// database, is another program's database or another version's queue, or
// is damaged; such a file is left exactly as it was.
sqlite3* OpenReadingQueueFile(const std::filesystem::path& file, std::string& why);

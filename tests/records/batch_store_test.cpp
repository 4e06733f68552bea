// "Batches.db" on real SQLite files: records come back as they went in,
// filtered and newest first; writers in two threads and another process
// side by side lose nothing; a locked file keeps the records in memory and
// reports once; files that are not healthy batch records of this version
// are refused and left as they were; older ones are upgraded; absurd rows
// are passed over.

#include "records/batch_store.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const WallClock::time_point kStart = WallClock::time_point(std::chrono::hours(24 * 20'000));

BatchRecord Record(const std::string& serial, const std::string& name, WallClock::time_point end) {
  BatchRecord r;
  r.serial = serial;
  r.name = name;
  r.start = end - 90s;
  r.end = end;
  r.target = "250.0";
  r.count = "250.0";
  r.totalAtStart = "1000.0";
  r.totalAtEnd = "1250.0";
  r.program = "kessor-usb";
  return r;
}

void ExpectSame(const BatchRecord& a, const BatchRecord& b) {
  EXPECT_EQ(a.serial, b.serial);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(a.startSeen, b.startSeen);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.endSeen, b.endSeen);
  EXPECT_EQ(a.target, b.target);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.totalAtStart, b.totalAtStart);
  EXPECT_EQ(a.totalAtEnd, b.totalAtEnd);
  EXPECT_EQ(a.ending, b.ending);
  EXPECT_EQ(a.settings.scaleFactor, b.settings.scaleFactor);
  EXPECT_EQ(a.settings.decimalPlaces, b.settings.decimalPlaces);
  EXPECT_EQ(a.settings.prebatch, b.settings.prebatch);
  EXPECT_EQ(a.settings.correction, b.settings.correction);
  EXPECT_EQ(a.settings.digest, b.settings.digest);
  EXPECT_EQ(a.user, b.user);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.program, b.program);
}

std::vector<std::string> Names(const std::vector<BatchRecord>& records) {
  std::vector<std::string> names;
  for (const BatchRecord& r : records) names.push_back(r.name);
  return names;
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs SQL on a file as another program would.
void RunSql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// The first column of the first row `sql` gives on `file`, as text.
std::string Query(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  std::string value = "(failed)";
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// Adds `count` records "<writer>-<i>" through a store of its own, opened
// on `file` at the same moment as the others, and flushes until all are
// written; what went wrong, empty when nothing did.
std::string WriteSeries(const fs::path& file, const std::string& writer, int count) {
  std::string why;
  auto store = BatchStore::Open(file, why);
  if (!store) return why;
  for (int i = 0; i < count; ++i) store->Add(Record(writer, writer + "-" + std::to_string(i), kStart + 1s * i));
  // Each Flush that finds the file busy waits in SQLite's busy handler.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (store->Pending() > 0 && std::chrono::steady_clock::now() < deadline) store->Flush();
  return store->Pending() == 0 ? "" : std::to_string(store->Pending()) + " records kept";
}

// The exit status of child `pid`, waited for on its pidfd; -1 when it did
// not end in time (it is killed then).
int AwaitChild(pid_t pid, int timeoutMs) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return -1;
  pollfd ready{pidfd, POLLIN, 0};
  const bool ended = ::poll(&ready, 1, timeoutMs) == 1;
  ::close(pidfd);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BatchStoreTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return scratch_.path().toStdString(); }
  fs::path File() const { return Folder() / "Batches.db"; }

  std::unique_ptr<BatchStore> Open(const fs::path& file = {}) {
    std::string why;
    auto store = BatchStore::Open(file.empty() ? File() : file, why);
    EXPECT_NE(store, nullptr) << why;
    return store;
  }

  static void Add(BatchStore& store, BatchRecord record) {
    EXPECT_EQ(store.Add(std::move(record)), "");
    EXPECT_EQ(store.Pending(), 0u);
  }

  static std::vector<BatchRecord> List(const BatchStore& store, const BatchFilter& filter = {}) {
    std::string why;
    std::vector<BatchRecord> records = store.List(filter, &why);
    EXPECT_EQ(why, "");
    return records;
  }

  ScratchFolder scratch_;
};

TEST_F(BatchStoreTest, EveryFieldComesBackAsItWentInAlsoAfterAReopen) {
  std::vector<BatchRecord> added;
  const BatchEnding endings[] = {BatchEnding::Completed, BatchEnding::Stopped, BatchEnding::Reset,
                                 BatchEnding::InstrumentLost, BatchEnding::Unseen};
  for (std::size_t i = 0; i < std::size(endings); ++i) {
    BatchRecord r = Record("A1234567", "Tank \xc3\xa9 " + std::to_string(i), kStart + 1min * i + 17ms);
    r.start = kStart - 3h + 1ms;
    r.startSeen = i % 2 == 0;
    r.endSeen = i % 3 != 0;
    r.count = "HIGH";
    r.totalAtStart = i == 4 ? "" : "99999.9";
    r.ending = endings[i];
    r.settings = {"1.000000", "1", "10.0", "Auto 0.5", std::string(64, 'c')};
    r.user = "operator";
    r.host = "plant-pc";
    r.program = "kessor-cli serve";
    added.push_back(r);
  }
  {
    auto store = Open();
    for (const BatchRecord& r : added) Add(*store, r);
  }
  auto store = Open();
  const std::vector<BatchRecord> listed = List(*store);
  ASSERT_EQ(listed.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    SCOPED_TRACE(i);
    const BatchRecord& back = listed[added.size() - 1 - i];  // newest first
    ExpectSame(back, added[i]);
    EXPECT_EQ(back.number, static_cast<std::int64_t>(i + 1));
    const std::optional<BatchRecord> found = store->Find(back.number);
    ASSERT_TRUE(found.has_value());
    ExpectSame(*found, added[i]);
  }
  EXPECT_FALSE(store->Find(99).has_value());
}

// A text too long to read back is cut where it may be, at a character's
// start, rather than making the whole record unreadable.
TEST_F(BatchStoreTest, ATextBeyondTheBoundIsCutNotLost) {
  auto store = Open();
  std::string name;
  while (name.size() < 2 * kMaxRecordText) name += "\xc3\xa9";  // "é"
  BatchRecord r = Record("A", name, kStart);
  r.host = "x" + name;  // the bound falls inside a character
  Add(*store, r);
  const std::vector<BatchRecord> listed = List(*store);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, name.substr(0, kMaxRecordText));
  EXPECT_EQ(listed[0].host, r.host.substr(0, kMaxRecordText - 1));
}

TEST_F(BatchStoreTest, ListPicksBySerialAndEndTimeNewestFirst) {
  auto store = Open();
  // Ends at kStart + minutes; "b3" and "a3" end at the same moment.
  const struct {
    const char* serial;
    const char* name;
    int minute;
  } records[] = {{"A", "a1", 1}, {"B", "b1", 2}, {"A", "a2", 3}, {"B", "b3", 5}, {"A", "a3", 5}, {"A", "a4", 9}};
  for (const auto& r : records) Add(*store, Record(r.serial, r.name, kStart + 1min * r.minute));

  const auto at = [](int minute) { return kStart + 1min * minute; };
  const struct {
    const char* name;
    BatchFilter filter;
    std::vector<std::string> names;
  } cases[] = {
      {"all", {}, {"a4", "a3", "b3", "a2", "b1", "a1"}},
      {"one instrument", {.serial = "A"}, {"a4", "a3", "a2", "a1"}},
      {"unknown instrument", {.serial = "C"}, {}},
      {"since, inclusive", {.since = at(3)}, {"a4", "a3", "b3", "a2"}},
      {"until, exclusive", {.until = at(5)}, {"a2", "b1", "a1"}},
      {"a range", {.since = at(2), .until = at(9)}, {"a3", "b3", "a2", "b1"}},
      {"a range of one instrument", {.serial = "B", .since = at(2), .until = at(9)}, {"b3", "b1"}},
      {"limit", {.limit = 2}, {"a4", "a3"}},
      {"limit of one instrument in a range", {.serial = "A", .until = at(9), .limit = 2}, {"a3", "a2"}},
      // Numbered as added: a3 is 5, b3 is 4.
      {"after a position, the same end next", {.after = BatchPosition{at(5), 5}}, {"b3", "a2", "b1", "a1"}},
      {"a page of one instrument", {.serial = "A", .limit = 2, .after = BatchPosition{at(9), 6}}, {"a3", "a2"}},
      {"a page of a range", {.since = at(2), .limit = 2, .after = BatchPosition{at(5), 4}}, {"a2", "b1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Names(List(*store, c.filter)), c.names);
  }
}

// A history shown lists again only when records were written, by its own
// store or by another program's.
TEST_F(BatchStoreTest, ChangesTellsOfRecordsWrittenHereOrByAnotherProgram) {
  auto store = Open();
  auto other = Open();
  const std::uint64_t first = store->Changes();
  EXPECT_EQ(store->Changes(), first);
  Add(*store, Record("A", "Tank 1", kStart));
  const std::uint64_t second = store->Changes();
  EXPECT_NE(second, first);
  EXPECT_EQ(store->Changes(), second);
  Add(*other, Record("B", "Mixer", kStart + 1min));
  EXPECT_NE(store->Changes(), second);

  Add(*store, Record("A", "Tank 1 renamed", kStart + 2min));
  std::vector<std::pair<std::string, std::string>> instruments;
  for (const RecordedInstrument& i : store->Instruments()) instruments.emplace_back(i.serial, i.name);
  EXPECT_EQ(instruments, (std::vector<std::pair<std::string, std::string>>{{"A", "Tank 1 renamed"}, {"B", "Mixer"}}));
}

// The window and the service each write with a store of their own: two
// threads here, and a child process, all opening a new file at once.
TEST_F(BatchStoreTest, WritersInThreadsAndAnotherProcessLoseNothingAndWriteNothingTwice) {
  constexpr int kEach = 300;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string problem = WriteSeries(File(), "process", kEach);
    if (!problem.empty()) std::fprintf(stderr, "the child process: %s\n", problem.c_str());
    ::_exit(problem.empty() ? 0 : 1);
  }
  std::string problems[2];
  std::thread first([&] { problems[0] = WriteSeries(File(), "thread1", kEach); });
  std::thread second([&] { problems[1] = WriteSeries(File(), "thread2", kEach); });
  first.join();
  second.join();
  EXPECT_EQ(problems[0], "");
  EXPECT_EQ(problems[1], "");
  EXPECT_EQ(AwaitChild(child, 60'000), 0);

  auto store = Open();
  const std::vector<BatchRecord> all = List(*store);
  EXPECT_EQ(all.size(), 3u * kEach);
  std::set<std::string> names;
  std::set<std::int64_t> numbers;
  for (const BatchRecord& r : all) {
    names.insert(r.name);
    numbers.insert(r.number);
  }
  EXPECT_EQ(names.size(), all.size());
  EXPECT_EQ(numbers.size(), all.size());
  // Each writer's records went in in the order it added them.
  for (const char* writer : {"process", "thread1", "thread2"}) {
    SCOPED_TRACE(writer);
    const std::vector<BatchRecord> series = List(*store, {.serial = writer});
    ASSERT_EQ(series.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) {
      const BatchRecord& r = series[kEach - 1 - i];
      EXPECT_EQ(r.name, std::string(writer) + "-" + std::to_string(i));
      if (i > 0) {
        EXPECT_GT(r.number, series[kEach - i].number);
      }
    }
  }
}

TEST_F(BatchStoreTest, ALockedFileKeepsTheRecordsReportsOnceAndTheyAreWrittenOnceItIsFree) {
  auto store = Open();
  Add(*store, Record("A", "before", kStart));

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
  const auto lock = [&] { ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK); };
  const auto unlock = [&] { ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK); };

  lock();
  const std::string problem = store->Add(Record("A", "first", kStart + 1min));
  EXPECT_NE(problem.find(File().string()), std::string::npos) << problem;
  EXPECT_NE(problem.find("another program is writing it"), std::string::npos) << problem;
  EXPECT_EQ(store->Add(Record("A", "second", kStart + 2min)), "");
  EXPECT_EQ(store->Flush(), "");
  EXPECT_EQ(store->Pending(), 2u);
  // Reading goes on beside the other program's transaction.
  EXPECT_EQ(Names(List(*store)), (std::vector<std::string>{"before"}));

  unlock();
  EXPECT_EQ(store->Flush(), "");
  EXPECT_EQ(store->Pending(), 0u);
  EXPECT_EQ(store->Flush(), "");
  const std::vector<BatchRecord> all = List(*store);
  EXPECT_EQ(Names(all), (std::vector<std::string>{"second", "first", "before"}));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_LT(all[1].number, all[0].number);

  // A new spell of failures is reported again; what is kept when the store
  // closes is written then.
  lock();
  EXPECT_NE(store->Add(Record("A", "third", kStart + 3min)), "");
  EXPECT_EQ(store->Pending(), 1u);
  unlock();
  sqlite3_close(other);
  store.reset();
  store = Open();
  EXPECT_EQ(Names(List(*store)), (std::vector<std::string>{"third", "second", "first", "before"}));
}

// A file that is not a healthy batch record file of this version is
// refused with a message that names it, and left exactly as it was; a link
// or a pipe is never followed or opened.
TEST_F(BatchStoreTest, AFileThatIsNotHealthyRecordsOfThisVersionIsRefusedAndLeftAsItWas) {
  const fs::path elsewhere = Folder() / "elsewhere.db";
  const auto makeStore = [this](const fs::path& file) {
    auto store = Open(file);
    for (int i = 0; i < 300; ++i) Add(*store, Record(i % 2 == 0 ? "A" : "B", std::to_string(i), kStart + 1s * i));
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"link to records",
       [&](const fs::path& file) {
         makeStore(elsewhere);
         fs::create_symlink(elsewhere, file);
       },
       "is a symbolic link"},
      {"link to nothing", [&](const fs::path& file) { fs::create_symlink(elsewhere, file); }, "is a symbolic link"},
      {"WAL that is a link",
       [&](const fs::path& file) {
         makeStore(file);
         fs::create_symlink(elsewhere, file.string() + "-wal");
       },
       "-wal is a symbolic link"},
      {"folder", [](const fs::path& file) { fs::create_directory(file); }, "is a folder"},
      {"pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is a pipe"},
      {"text file",
       [](const fs::path& file) { std::ofstream(file) << "serial,count\nA1234567,250.0\n"; },
       "is not a batch record file (not an SQLite database)"},
      {"another program's database",
       [](const fs::path& file) { RunSql(file, "CREATE TABLE batches (id INTEGER); INSERT INTO batches VALUES (1);"); },
       "is not a batch record file (another program's database)"},
      {"records of a newer version",
       [&](const fs::path& file) {
         makeStore(file);
         RunSql(file, "PRAGMA user_version=2");
       },
       "was written by a newer version"},
      {"damaged records",
       [&](const fs::path& file) {
         makeStore(file);
         // Pages 2 to 8 (the table's and indexes' roots and leaves) overwritten.
         std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
         out.seekp(4096);
         out << std::string(7 * 4096, '\xa5');
       },
       "is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& leftover : {File(), fs::path(File().string() + "-wal"), elsewhere}) fs::remove_all(leftover);
    c.make(File());
    const auto type = fs::symlink_status(File()).type();
    const std::string bytes = fs::is_regular_file(fs::symlink_status(File())) ? FileBytes(File()) : "";
    const std::string elsewhereBytes = fs::exists(elsewhere) ? FileBytes(elsewhere) : "";

    std::string why;
    EXPECT_EQ(BatchStore::Open(File(), why), nullptr);
    EXPECT_NE(why.find(File().string()), std::string::npos) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;

    EXPECT_EQ(fs::symlink_status(File()).type(), type);
    if (type == fs::file_type::regular) {
      EXPECT_EQ(FileBytes(File()), bytes);
    }
    EXPECT_EQ(fs::exists(elsewhere) ? FileBytes(elsewhere) : "", elsewhereBytes);
  }
}

// Version 0 is a bare SQLite file: no tables, no marks of its own.
TEST_F(BatchStoreTest, AnOlderFileIsUpgradedAndKeepsWorking) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"empty file", [](const fs::path& file) { std::ofstream{file}; }},
      {"bare SQLite file",
       [](const fs::path& file) { RunSql(file, "CREATE TABLE t (x); DROP TABLE t; PRAGMA user_version=0;"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(File());
    c.make(File());
    ASSERT_EQ(Query(File(), "PRAGMA user_version"), "0");
    {
      auto store = Open();
      ASSERT_NE(store, nullptr);
      Add(*store, Record("A", "first", kStart));
    }
    EXPECT_EQ(Query(File(), "PRAGMA user_version"), "1");
    EXPECT_EQ(Query(File(), "PRAGMA journal_mode"), "wal");
    auto store = Open();
    ASSERT_NE(store, nullptr);
    Add(*store, Record("A", "second", kStart + 1min));
    EXPECT_EQ(Names(List(*store)), (std::vector<std::string>{"second", "first"}));
  }
}

// Rows another program put in the file, with values this program never
// writes: passed over and counted, the good ones still listed.
TEST_F(BatchStoreTest, AbsurdRowsArePassedOverNeverTrusted) {
  auto store = Open();
  Add(*store, Record("A", "good", kStart));
  const std::string columns =
      "INSERT INTO batches (serial, name, start_ms, start_seen, end_ms, end_seen, target, batch_count, "
      "total_at_start, total_at_end, ending, scale_factor, decimal_places, prebatch, correction, settings_digest, "
      "user_name, host_name, program) VALUES ";
  const struct {
    const char* name;
    const char* values;
  } rows[] = {
      {"huge text", "('A', printf('%.*c', 5000000, 'x'), 0, 1, 0, 1, '', '', '', '', 'completed', '', '', '', '', '', '', '', '')"},
      {"unknown ending", "('A', 'n', 0, 1, 0, 1, '', '', '', '', 'exploded', '', '', '', '', '', '', '', '')"},
      {"time beyond the clock", "('A', 'n', 9000000000000000000, 1, 0, 1, '', '', '', '', 'reset', '', '', '', '', '', '', '', '')"},
      {"time before 1970", "('A', 'n', 0, 1, -5, 1, '', '', '', '', 'reset', '', '', '', '', '', '', '', '')"},
      {"flag neither 0 nor 1", "('A', 'n', 0, 7, 0, 1, '', '', '', '', 'reset', '', '', '', '', '', '', '', '')"},
      {"time as text", "('A', 'n', 'yesterday', 1, 0, 1, '', '', '', '', 'reset', '', '', '', '', '', '', '', '')"},
      {"blob for text", "(X'00ff', 'n', 0, 1, 0, 1, '', '', '', '', 'reset', '', '', '', '', '', '', '', '')"},
  };
  std::string sql;
  for (const auto& row : rows) sql += columns + row.values + ";";
  RunSql(File(), sql);

  std::string why;
  const std::vector<BatchRecord> listed = store->List({}, &why);
  EXPECT_EQ(Names(listed), (std::vector<std::string>{"good"}));
  EXPECT_NE(why.find("7 batch records"), std::string::npos) << why;
  EXPECT_EQ(Names(store->List({.serial = "A", .limit = 1})), (std::vector<std::string>{"good"}));
  for (std::int64_t number = 2; number <= 8; ++number) {
    SCOPED_TRACE(rows[number - 2].name);
    EXPECT_FALSE(store->Find(number, &why).has_value());
    EXPECT_NE(why.find("passed over"), std::string::npos) << why;
  }
}

}  // namespace

// The service's reading queue on real SQLite files: order across
// instruments, sequence numbers that never go back, the caps and their drop
// counts, what a reopen keeps, a drain running beside the appends, and the
// files it refuses to open (and leaves as they were).

#include "cli/reading_queue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = ReadingQueue::Clock;
using Counts = std::map<std::string, std::int64_t>;

const Clock::time_point kStart = Clock::time_point(std::chrono::hours(24 * 20'000));

// A message naming its reading, "A#3", padded with '.' to `size` bytes.
std::string Message(const std::string& serial, std::int64_t seq, std::size_t size) {
  std::string text = serial + "#" + std::to_string(seq);
  if (text.size() < size) text.resize(size, '.');
  return text;
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs SQL on a file as another program would.
void RunSql(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

class ReadingQueueTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return scratch_.path().toStdString(); }
  fs::path File() const { return Folder() / "readings.sqlite"; }

  std::unique_ptr<ReadingQueue> Open(const ReadingQueueLimits& limits = {}, const fs::path& file = {}) {
    std::string why;
    auto queue = ReadingQueue::Open(file.empty() ? File() : file, limits, why);
    EXPECT_NE(queue, nullptr) << why;
    return queue;
  }

  // Appends a reading of `serial` whose message is built with the number
  // the queue gives it; that number.
  static std::int64_t Append(ReadingQueue& queue, const std::string& serial, Clock::time_point taken = kStart,
                             std::size_t size = 0) {
    std::string why;
    const auto seq =
        queue.Append(serial, taken, [&](std::int64_t n) { return Message(serial, n, size); }, why);
    EXPECT_TRUE(seq.has_value()) << why;
    return seq.value_or(-1);
  }

  static std::vector<QueuedReading> All(ReadingQueue& queue) {
    std::string why;
    const auto readings = queue.Oldest(100'000, 0, why);
    EXPECT_TRUE(readings.has_value()) << why;
    return readings.value_or(std::vector<QueuedReading>{});
  }

  // The queued messages without their padding, "A#1", oldest first; each
  // checked against the serial and number queued beside it.
  static std::vector<std::string> Names(const std::vector<QueuedReading>& readings) {
    std::vector<std::string> names;
    for (const QueuedReading& r : readings) {
      EXPECT_EQ(r.payload.substr(0, r.payload.find('.')), r.serial + "#" + std::to_string(r.seq));
      names.push_back(r.serial + "#" + std::to_string(r.seq));
    }
    return names;
  }

  static Counts TakeDropped(ReadingQueue& queue) {
    std::string why;
    const auto dropped = queue.TakeDropped(why);
    EXPECT_TRUE(dropped.has_value()) << why;
    return dropped.value_or(Counts{});
  }

  // The queue's own count of readings and bytes matches what it holds.
  static void ExpectSizeMatches(ReadingQueue& queue) {
    ReadingQueueSize held;
    for (const QueuedReading& r : All(queue)) {
      held.readings += 1;
      held.bytes += static_cast<std::int64_t>(r.payload.size());
    }
    const ReadingQueueSize size = queue.Size();
    EXPECT_EQ(size.readings, held.readings);
    EXPECT_EQ(size.bytes, held.bytes);
  }

  ScratchFolder scratch_;
};

TEST_F(ReadingQueueTest, ReadingsComeOutInAppendOrderAcrossInstrumentsNumberedPerInstrument) {
  auto queue = Open();
  std::vector<std::int64_t> seqs;
  for (const char* serial : {"A", "B", "A", "C", "B", "A"}) seqs.push_back(Append(*queue, serial));
  EXPECT_EQ(seqs, (std::vector<std::int64_t>{1, 1, 2, 1, 2, 3}));

  const std::vector<QueuedReading> all = All(*queue);
  EXPECT_EQ(Names(all), (std::vector<std::string>{"A#1", "B#1", "A#2", "C#1", "B#2", "A#3"}));
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].id, all[i].id);

  // A drain keeping several in flight asks for the ones after the last it sent.
  std::string why;
  EXPECT_EQ(Names(queue->Oldest(2, 0, why).value()), (std::vector<std::string>{"A#1", "B#1"}));
  EXPECT_EQ(Names(queue->Oldest(3, all[1].id, why).value()), (std::vector<std::string>{"A#2", "C#1", "B#2"}));
  EXPECT_TRUE(queue->Oldest(10, all.back().id, why).value().empty());
  ExpectSizeMatches(*queue);
}

// A completed batch goes out in order with the readings, on its own topic,
// and takes no sequence number: the readings' numbers stay unbroken.
TEST_F(ReadingQueueTest, ABatchMessageQueuesBetweenReadingsWithoutANumber) {
  auto queue = Open();
  Append(*queue, "A");
  std::string why;
  ASSERT_TRUE(queue->AppendMessage("A", kStart, kBatchesTopic, "batch of A", why)) << why;
  EXPECT_EQ(Append(*queue, "A"), 2);
  const std::vector<QueuedReading> all = All(*queue);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].topic, kReadingsTopic);
  EXPECT_EQ(all[1].topic, kBatchesTopic);
  EXPECT_EQ(all[1].payload, "batch of A");
  EXPECT_EQ(all[1].seq, 0);
  EXPECT_EQ(all[2].seq, 2);
  ExpectSizeMatches(*queue);
}

// A queue the version before left (no topic per message) is taken up with
// its readings and numbers, each a reading.
TEST_F(ReadingQueueTest, AQueueOfTheVersionBeforeKeepsItsReadings) {
  RunSql(File(),
         "PRAGMA page_size=1024; PRAGMA journal_mode=WAL;"
         "CREATE TABLE instruments (serial TEXT PRIMARY KEY, last_seq INTEGER NOT NULL, "
         "dropped INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
         "CREATE TABLE readings (id INTEGER PRIMARY KEY, serial TEXT NOT NULL, seq INTEGER NOT NULL, "
         "taken INTEGER NOT NULL, payload BLOB NOT NULL);"
         "INSERT INTO instruments VALUES ('A', 7, 0);"
         "INSERT INTO readings VALUES (1, 'A', 7, 0, 'A#7.');"
         "PRAGMA application_id=1263685937; PRAGMA user_version=1;");  // "KRQ1"
  auto queue = Open();
  ASSERT_NE(queue, nullptr);
  const std::vector<QueuedReading> old = All(*queue);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(Names(old), (std::vector<std::string>{"A#7"}));
  EXPECT_EQ(old[0].topic, kReadingsTopic);
  EXPECT_EQ(Append(*queue, "A"), 8);
}

TEST_F(ReadingQueueTest, RemoveTakesOnlyTheAcknowledgedReadings) {
  auto queue = Open();
  for (const char* serial : {"A", "B", "A", "C", "B"}) Append(*queue, serial, kStart, 40);
  const std::vector<QueuedReading> all = All(*queue);
  std::string why;

  // Out of order, with an id never given and one removed twice.
  ASSERT_TRUE(queue->Remove({all[3].id, all[1].id, all.back().id + 100, all[1].id}, why)) << why;
  EXPECT_EQ(Names(All(*queue)), (std::vector<std::string>{"A#1", "A#2", "B#2"}));
  ExpectSizeMatches(*queue);

  ASSERT_TRUE(queue->RemoveUpTo(all[2].id, why)) << why;
  EXPECT_EQ(Names(All(*queue)), (std::vector<std::string>{"B#2"}));
  ExpectSizeMatches(*queue);

  ASSERT_TRUE(queue->Remove({all[0].id, all[1].id}, why)) << why;  // acknowledged again
  EXPECT_EQ(Names(All(*queue)), (std::vector<std::string>{"B#2"}));
  EXPECT_EQ(queue->Size().bytes, 40);
}

// The numbers belong to the instruments, not to the readings queued: neither
// an empty queue nor a restart starts them again. Nor is a queue id given
// twice while the queue is open, so a late acknowledgement cannot remove a
// newer reading.
TEST_F(ReadingQueueTest, SequenceNumbersNeverGoBackAndIdsAreNotGivenTwice) {
  {
    auto queue = Open();
    for (const char* serial : {"A", "A", "B", "A"}) Append(*queue, serial);
    const std::int64_t lastId = All(*queue).back().id;
    std::string why;
    ASSERT_TRUE(queue->RemoveUpTo(lastId, why)) << why;
    EXPECT_EQ(queue->Size().readings, 0);

    EXPECT_EQ(Append(*queue, "B"), 2);
    const std::int64_t newId = All(*queue).front().id;
    EXPECT_GT(newId, lastId);
    ASSERT_TRUE(queue->Remove({lastId, 1}, why)) << why;  // acknowledged late
    EXPECT_EQ(Names(All(*queue)), std::vector<std::string>{"B#2"});
    ASSERT_TRUE(queue->Remove({newId}, why)) << why;
  }
  auto queue = Open();
  EXPECT_EQ(queue->Size().readings, 0);
  EXPECT_EQ(Append(*queue, "A"), 4);
  EXPECT_EQ(Append(*queue, "B"), 3);
  EXPECT_EQ(Append(*queue, "C"), 1);
}

TEST_F(ReadingQueueTest, ReopeningKeepsReadingsNumbersAndDropCounts) {
  const ReadingQueueLimits small{std::chrono::hours(24), 500};
  std::vector<QueuedReading> before;
  {
    auto queue = Open(small);
    for (int i = 0; i < 7; ++i) Append(*queue, i % 2 == 0 ? "A" : "B", kStart + std::chrono::seconds(i), 100);
    before = All(*queue);
  }
  auto queue = Open(small);
  const std::vector<QueuedReading> after = All(*queue);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].id, before[i].id);
    EXPECT_EQ(after[i].serial, before[i].serial);
    EXPECT_EQ(after[i].seq, before[i].seq);
    EXPECT_EQ(after[i].payload, before[i].payload);
  }
  EXPECT_EQ(Names(after), (std::vector<std::string>{"A#2", "B#2", "A#3", "B#3", "A#4"}));
  ExpectSizeMatches(*queue);
  EXPECT_EQ(Append(*queue, "B", kStart + 7s, 100), 4);  // and A#2 goes

  // Taken once, and the taking is kept too.
  EXPECT_EQ(TakeDropped(*queue), (Counts{{"A", 2}, {"B", 1}}));
  EXPECT_EQ(TakeDropped(*queue), Counts{});
  queue.reset();
  queue = Open(small);
  EXPECT_EQ(TakeDropped(*queue), Counts{});
}

// The caps drop the oldest readings, whichever instrument they came from,
// and count them per instrument.
TEST_F(ReadingQueueTest, CapsDropTheOldestAndCountThem) {
  struct Reading {
    const char* serial;
    std::chrono::minutes at;
    std::size_t size;
  };
  const struct {
    const char* name;
    ReadingQueueLimits limits;
    std::vector<Reading> appended;
    std::vector<std::string> kept;
    Counts dropped;
  } cases[] = {
      {"bytes: one in, one out",
       {std::chrono::hours(24), 300},
       {{"A", 0min, 100}, {"B", 0min, 100}, {"A", 0min, 100}, {"B", 0min, 100}, {"A", 0min, 100}},
       {"A#2", "B#2", "A#3"},
       {{"A", 1}, {"B", 1}}},
      {"bytes: a large reading pushes out several",
       {std::chrono::hours(24), 300},
       {{"A", 0min, 100}, {"B", 0min, 100}, {"A", 0min, 100}, {"C", 0min, 250}},
       {"C#1"},
       {{"A", 2}, {"B", 1}}},
      {"bytes: exactly at the cap drops nothing",
       {std::chrono::hours(24), 300},
       {{"A", 0min, 100}, {"B", 0min, 100}, {"A", 0min, 100}},
       {"A#1", "B#1", "A#2"},
       {}},
      {"bytes: a reading larger than the cap alone goes too",
       {std::chrono::hours(24), 300},
       {{"A", 0min, 100}, {"B", 0min, 301}},
       {},
       {{"A", 1}, {"B", 1}}},
      {"age: older than the cap behind the newest",
       {std::chrono::hours(1), 100'000},
       {{"A", 0min, 10}, {"B", 30min, 10}, {"A", 45min, 10}, {"C", 61min, 10}, {"B", 91min, 10}},
       {"A#2", "C#1", "B#2"},
       {{"A", 1}, {"B", 1}}},
      {"age: exactly the cap's age stays",
       {std::chrono::hours(1), 100'000},
       {{"A", 0min, 10}, {"B", 60min, 10}},
       {"A#1", "B#1"},
       {}},
      {"age: a clock set back drops nothing",
       {std::chrono::hours(1), 100'000},
       {{"A", 120min, 10}, {"B", 0min, 10}},
       {"A#1", "B#1"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(File());
    {
      auto queue = Open(c.limits);
      for (const Reading& r : c.appended) Append(*queue, r.serial, kStart + r.at, r.size);
      EXPECT_EQ(Names(All(*queue)), c.kept);
      ExpectSizeMatches(*queue);
      EXPECT_LE(queue->Size().bytes, c.limits.maxBytes);
    }
    // The counts are in the file.
    auto queue = Open(c.limits);
    EXPECT_EQ(TakeDropped(*queue), c.dropped);
    EXPECT_EQ(TakeDropped(*queue), Counts{});
  }
}

// The publishing thread drains while the polls append: every reading comes
// out once, in order, and none is lost or repeated.
TEST_F(ReadingQueueTest, DrainingBesideTheAppendsLosesNothing) {
  auto queue = Open();
  constexpr int kPerInstrument = 500;
  const std::vector<std::string> serials = {"A", "B", "C", "D"};
  std::mutex mutex;
  std::condition_variable appended;
  bool done = false;

  std::thread polls([&] {
    for (int i = 0; i < kPerInstrument; ++i) {
      for (const std::string& serial : serials) Append(*queue, serial, kStart, 64);
      const std::lock_guard lock(mutex);
      appended.notify_one();
    }
    const std::lock_guard lock(mutex);
    done = true;
    appended.notify_one();
  });

  std::map<std::string, std::int64_t> lastSeq;
  std::int64_t lastId = 0;
  int received = 0;
  for (;;) {
    std::string why;
    const auto batch = queue->Oldest(16, lastId, why);
    ASSERT_TRUE(batch.has_value()) << why;
    if (batch->empty()) {
      std::unique_lock lock(mutex);
      if (done && queue->Oldest(1, lastId, why).value().empty()) break;
      appended.wait_for(lock, 100ms);
      continue;
    }
    for (const QueuedReading& r : *batch) {
      EXPECT_EQ(r.seq, lastSeq[r.serial] + 1) << r.serial;
      lastSeq[r.serial] = r.seq;
      ++received;
    }
    lastId = batch->back().id;
    ASSERT_TRUE(queue->RemoveUpTo(lastId, why)) << why;
  }
  polls.join();
  EXPECT_EQ(received, kPerInstrument * static_cast<int>(serials.size()));
  EXPECT_EQ(queue->Size().readings, 0);
  EXPECT_EQ(TakeDropped(*queue), Counts{});
}

// Two services on one state folder would send every reading twice.
TEST_F(ReadingQueueTest, AQueueOpenInOneServiceIsRefusedToAnother) {
  auto first = Open();
  Append(*first, "A");
  std::string why;
  EXPECT_EQ(ReadingQueue::Open(File(), {}, why), nullptr);
  EXPECT_NE(why.find("in use by another process"), std::string::npos) << why;
  EXPECT_EQ(Append(*first, "A"), 2);
  first.reset();
  auto second = Open();
  EXPECT_EQ(Append(*second, "A"), 3);
}

// A file that is not a healthy queue of ours is refused with a message that
// names it, and left exactly as it was: its readings and numbers are the
// user's to recover, and a link or a pipe is never followed or opened.
TEST_F(ReadingQueueTest, AFileThatIsNotAHealthyQueueIsRefusedAndLeftAsItWas) {
  const fs::path elsewhere = Folder() / "elsewhere.sqlite";
  const auto makeQueue = [this](const fs::path& file) {
    auto queue = Open({}, file);
    for (int i = 0; i < 300; ++i) Append(*queue, i % 2 == 0 ? "A" : "B", kStart, 120);
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"link to a queue",
       [&](const fs::path& file) {
         makeQueue(elsewhere);
         fs::create_symlink(elsewhere, file);
       },
       "is a symbolic link"},
      {"link to nothing", [&](const fs::path& file) { fs::create_symlink(elsewhere, file); }, "is a symbolic link"},
      {"WAL that is a link",
       [&](const fs::path& file) {
         makeQueue(file);
         fs::create_symlink(elsewhere, file.string() + "-wal");
       },
       "-wal is a symbolic link"},
      {"folder", [](const fs::path& file) { fs::create_directory(file); }, "is a folder"},
      {"pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is a pipe"},
      {"text file",
       [](const fs::path& file) { std::ofstream(file) << "time,status,count\n2026-01-01,Batch,12\n"; },
       "not an SQLite database"},
      {"another program's database",
       [](const fs::path& file) { RunSql(file, "CREATE TABLE batches (id INTEGER); INSERT INTO batches VALUES (1);"); },
       "another program's database"},
      {"another version's queue",
       [&](const fs::path& file) {
         makeQueue(file);
         RunSql(file, "PRAGMA user_version=7");
       },
       "another version of kessor-cli"},
      {"damaged queue",
       [&](const fs::path& file) {
         makeQueue(file);
         // Pages 2 to 8 (the tables' roots and leaves) overwritten.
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
    EXPECT_EQ(ReadingQueue::Open(File(), {}, why), nullptr);
    EXPECT_NE(why.find(File().string()), std::string::npos) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;

    EXPECT_EQ(fs::symlink_status(File()).type(), type);
    if (type == fs::file_type::regular) {
      EXPECT_EQ(FileBytes(File()), bytes);
    }
    EXPECT_EQ(fs::exists(elsewhere) ? FileBytes(elsewhere) : "", elsewhereBytes);
  }
}

}  // namespace

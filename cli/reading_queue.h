#pragma once
// The service's no-loss queue: readings waiting for the MQTT broker, kept in
// an SQLite file in the service's state folder, so that neither a broker
// outage nor a restart of the service loses one.
//
// How the service uses it: each poll hands its reading to Append, which
// gives the instrument its next sequence number and builds the message with
// it through the caller's function, so the number is in the message from
// the start and a message is never queued without one. One publishing
// thread drains: Oldest gives the next messages in the order they were
// appended (across instruments, each with the queue id that Remove takes);
// it publishes them at QoS 1 and removes each once the broker acknowledged
// it (Remove by ids, or RemoveUpTo when they come back in order). To keep
// several messages in flight it asks for the ones after the last id it sent.
// When the broker is back, TakeDropped tells which instruments lost readings
// to the caps meanwhile, and how many, for the service to publish.
//
//   std::string why;
//   auto queue = ReadingQueue::Open(stateFolder / "readings.sqlite", {}, why);
//   if (!queue) -> print why, exit
//   // a poll's thread:
//   queue->Append(serial, takenAt, [&](std::int64_t seq) {
//     QJsonObject message = ReadingJson(time, readings);
//     message["seq"] = seq;  (and "serial")
//     return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
//   }, why);
//   // the publishing thread, while connected:
//   for (const QueuedReading& r : *queue->Oldest(16, lastSentId, why)) publish r.payload, note r.id
//   on each acknowledgement: queue->Remove({id}, why)
//   after a reconnect: lastSentId = 0, so what was not acknowledged goes
//   again (a subscriber tells a repeat by its serial and seq)
//
// Sequence numbers count up by one per instrument from 1 and never go back:
// they outlive the readings (also once all were delivered and removed) and
// restarts, so a subscriber can tell a gap or a repeat from the numbers.
//
// Caps (ReadingQueueLimits): a day of readings (those taken more than a day
// before the newest appended go, by the times the caller gives) and 100 MB
// of queued messages, whichever is reached first.
// Appending beyond either drops the oldest readings, of whichever
// instrument; the drops are counted per instrument in the file, so a
// restart does not forget them.
//
// Durability: the file is in WAL mode with synchronous=NORMAL: no flush to
// disk per reading. A reading appended survives the service being killed; a
// power cut may lose the last moments' readings, and never damages the
// file. Each reading is a transaction of its own: about 3 kB written, 1 MB/s
// for 32 instruments at 10 Hz (bench/reading_queue). The file is the service's alone while it is open (a second service
// on the same state folder is refused), and a file that is not a healthy
// queue (not a database, damaged, another program's database, another
// version's queue) is refused with a message and left as it is: its readings
// and numbers are not thrown away behind the user's back.
//
// Threads: every member may be called from any thread. One connection
// serves all, and each call holds the queue's lock for one short
// transaction; appends go before drain steps waiting for the lock, so an
// Append waits at most for one drain step, never for the broker.
//
// Memory: SQLite's page cache (2 MB) and what Oldest is asked for, whatever
// the queue holds.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

struct ReadingQueueLimits {
  // Readings older than this, behind the newest appended, are dropped.
  std::chrono::seconds maxAge = std::chrono::hours(24);
  // The queued messages' bytes (the file is somewhat larger: SQLite's own
  // pages, and pages freed by a drain that are reused, not given back).
  std::int64_t maxBytes = 100'000'000;
};

// The last level of a message's topic (PREFIX/SERIAL/readings): a reading,
// a completed batch, and the retained latest batch beside them.
inline constexpr char kReadingsTopic[] = "readings";
inline constexpr char kBatchesTopic[] = "batches";
inline constexpr char kLastBatchTopic[] = "last-batch";

struct QueuedReading {
  std::int64_t id = 0;  // the queue's own, increasing in append order (Remove takes it)
  std::string serial;
  std::int64_t seq = 0;  // the instrument's sequence number; 0 for other messages
  std::string payload;
  std::string topic = kReadingsTopic;  // the last level of its topic
};

struct ReadingQueueSize {
  std::int64_t readings = 0;
  std::int64_t bytes = 0;  // of the queued messages, as the cap counts them
};

class ReadingQueue {
 public:
  using Clock = std::chrono::system_clock;
  // Builds the message of the reading numbered `seq`.
  using PayloadBuilder = std::function<std::string(std::int64_t seq)>;

  // Opens the queue in `file` (for instance "readings.sqlite" in the state
  // folder), creating it with mode 0600 when there is none. nullptr, with a
  // message that names the file and what to do in `why`, when the file is
  // refused (a symbolic link, not a regular file, in use, not a queue,
  // damaged) or cannot be opened.
  static std::unique_ptr<ReadingQueue> Open(const std::filesystem::path& file, const ReadingQueueLimits& limits,
                                            std::string& why);
  ~ReadingQueue();
  ReadingQueue(const ReadingQueue&) = delete;
  ReadingQueue& operator=(const ReadingQueue&) = delete;

  // Queues the reading `serial` took at `taken`: the message `build` makes
  // with the instrument's next sequence number, which is returned. Then
  // drops the oldest readings beyond the caps (the new one too, when it
  // alone is larger than the byte cap). nullopt with `why` when the file
  // cannot take it (disk full, I/O error): nothing is queued and no number
  // is used up then. `build` runs with the queue locked: it must not call
  // the queue.
  std::optional<std::int64_t> Append(const std::string& serial, Clock::time_point taken, const PayloadBuilder& build,
                                     std::string& why);

  // Queues another message of the instrument's (a completed batch) for
  // PREFIX/SERIAL/`topic`, in order with its readings, without a sequence
  // number; the caps count it as a reading. False with `why` as Append.
  bool AppendMessage(const std::string& serial, Clock::time_point taken, const std::string& topic,
                     const std::string& payload, std::string& why);

  // Up to `count` queued readings with ids above `after`, oldest first.
  std::optional<std::vector<QueuedReading>> Oldest(std::size_t count, std::int64_t after, std::string& why);

  // Removes the readings the broker acknowledged; ids no longer queued (a
  // repeated acknowledgement, a reading the caps dropped) are passed over.
  bool Remove(const std::vector<std::int64_t>& ids, std::string& why);
  // Removes every reading with an id up to `id`.
  bool RemoveUpTo(std::int64_t id, std::string& why);

  // The readings the caps dropped, per serial number, since the last call;
  // the counts are cleared as they are returned.
  std::optional<std::map<std::string, std::int64_t>> TakeDropped(std::string& why);

  ReadingQueueSize Size();

 private:
  struct Statements;
  ReadingQueue(sqlite3* db, std::string name, const ReadingQueueLimits& limits);
  bool Prepare(std::string& why);
  std::optional<std::int64_t> Queue(const std::string& serial, Clock::time_point taken, const std::string& topic,
                                    bool numbered, const PayloadBuilder& build, std::string& why);
  bool DropBeyondCaps(std::int64_t newestMs, ReadingQueueSize& size, std::string& why);
  // False, with SQLite's message about what was being done, in `why`.
  bool Failed(const char* doing, std::string& why);
  std::nullopt_t NoResult(const char* doing, std::string& why);

  sqlite3* db_;
  const std::string name_;  // the file, for messages
  const ReadingQueueLimits limits_;
  std::unique_ptr<Statements> statements_;
  // std::mutex is not fair: a drain running flat out could take the lock
  // again and again while a poll's append waits. So a drain step takes its
  // turn only once no append is waiting.
  class AppendTurn;
  std::unique_lock<std::mutex> DrainTurn();
  std::mutex mutex_;
  std::condition_variable appendDone_;
  std::atomic<int> appendsWaiting_{0};
  ReadingQueueSize size_;  // kept beside the file so that the caps need no count
  // Ids count up for as long as the queue is open, also once it was empty
  // (SQLite would give the last id again then), so that a late
  // acknowledgement cannot remove a newer reading. Acknowledgements do not
  // outlive the process, so a reopened empty queue may start again at 1.
  std::int64_t nextId_ = 1;
};

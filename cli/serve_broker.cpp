#include "cli/serve_broker.h"

#include <mosquitto.h>
#include <sys/socket.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/mosquitto_setup.h"
#include "cli/mqtt_loop.h"
#include "cli/mqtt_commands.h"
#include "cli/reading_queue.h"
#include "cli/serve_log.h"

namespace {

constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";
constexpr int kQos = 1;
constexpr int kCommandQos = 0;
// The broker keeps the session while the service is away: its
// subscriptions, and the acknowledgements of readings in flight.
constexpr bool kCleanSession = false;
// The broker gives up on a silent service, and sends its last will, after
// one and a half times this.
constexpr int kKeepAliveSeconds = 10;
// Reconnect after 1 s, then longer, at most 10 s apart.
constexpr MqttRetry kRetry{std::chrono::seconds(1), std::chrono::seconds(10)};
// Readings sent and not yet acknowledged: enough to keep a distant broker
// busy, few enough that a reconnect repeats little.
constexpr std::size_t kMaxInFlight = 64;
// After the queue failed, the drain tries again this often even when no
// reading comes to wake it.
constexpr auto kQueueRetry = std::chrono::seconds(1);

// Errors after which a reading can never be published: it is taken out of
// the queue rather than block every reading behind it.
bool Unpublishable(int result) {
  return result == MOSQ_ERR_PAYLOAD_SIZE || result == MOSQ_ERR_MALFORMED_UTF8 || result == MOSQ_ERR_INVAL ||
         result == MOSQ_ERR_OVERSIZE_PACKET || result == MOSQ_ERR_QOS_NOT_SUPPORTED;
}

std::string TopicLevel(const std::string& text) {
  std::string level = text;
  for (char& c : level) {
    if (c == '/' || c == '+' || c == '#') c = '_';
  }
  return level;
}

std::string DroppedPayload(const std::string& serial, std::int64_t dropped) {
  QJsonObject message;
  message["serial"] = QString::fromStdString(serial);
  message["dropped"] = static_cast<qint64>(dropped);
  return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

std::string ServiceStatusTopic(const ServeBrokerOptions& options) {
  const std::string prefix = options.target.prefix.empty() ? std::string() : options.target.prefix + "/";
  return prefix + "service/" + TopicLevel(options.serviceName) + "/status";
}

struct ServeBroker::State {
  State(const ServeBrokerOptions& options, ReadingQueue& queue, ServeLog& log, CommandHandler onCommand)
      : options(options),
        queue(queue),
        log(log),
        onCommand(std::move(onCommand)),
        broker(options.target.host + ":" + std::to_string(options.target.port)),
        serviceTopic(ServiceStatusTopic(options)),
        discovery{options.discoveryPrefix, options.target},
        homeAssistantStatus(HomeAssistantStatusTopic(discovery)) {}

  struct Instrument {
    DiscoveredInstrument described;
    std::string commands;  // the command subscription; empty without commands
  };

  // libmosquitto's callbacks, on the client's network thread.
  static void OnConnect(mosquitto*, void* self, int result);
  static void OnDisconnect(mosquitto*, void* self, int reason);
  static void OnPublish(mosquitto*, void* self, int messageId);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnLog(mosquitto*, void* self, int level, const char* text);

  void Drain();
  void PublishDropped();
  void StopDrain();

  // With mutex held. The message id, or 0 when the client did not take it.
  int Publish(const std::string& topic, const std::string& payload, bool retain);
  void PublishStatus(const std::string& serial, const char* status);
  void PublishDiscovery(const DiscoveredInstrument& instrument);
  void Subscribe(const std::string& filter);
  void SayGoodbye();

  // Once per outage of the broker, and of the queue.
  void ReportOutage(const std::string& reported);
  void QueueFailed(const std::string& why);
  void QueueWorks();

  const ServeBrokerOptions options;
  ReadingQueue& queue;
  ServeLog& log;
  const CommandHandler onCommand;
  const std::string broker;  // "host:port"
  const std::string serviceTopic;
  const DiscoveryTarget discovery;
  const std::string homeAssistantStatus;
  MosquittoLibrary library;  // before the client, cleaned up after it
  mosquitto* client = nullptr;
  std::unique_ptr<MqttLoop> loop;  // the client's network thread; stopped before the client goes

  std::mutex mutex;
  std::condition_variable wake;          // the drain's: a reading, a connect, an acknowledgement, the end
  std::condition_variable acknowledged;  // Finish's
  bool connected = false;
  bool finishing = false;  // Finish began: no reading goes out any more
  bool stopping = false;   // the drain ends
  bool drainDue = false;   // readings may be waiting to go
  bool droppedDue = false;
  std::uint64_t connection = 0;  // counts connects: what the drain read belongs to one
  std::int64_t lastSentId = 0;
  std::map<int, std::int64_t> inFlight;  // message id -> queue id; at most kMaxInFlight
  std::set<int> goodbyes;                // Finish's "offline" messages not yet acknowledged
  bool goodbyeSent = false;
  std::map<std::string, Instrument> online;  // by serial number
  // Went offline while the broker was away: "offline" and the end of the
  // command subscription are due once it is back.
  std::map<std::string, std::string> offlineUnsaid;
  std::thread drain;
  std::string refusedSerial;  // the drain's: the last whose reading could not be published

  std::atomic<bool> outageReported{false};
  std::atomic<bool> queueFailing{false};
  // Its own lock: libmosquitto logs from inside calls made with mutex held.
  std::mutex problemMutex;
  std::string tlsProblem;
};

ServeBroker::ServeBroker(const ServeBrokerOptions& options, ReadingQueue& queue, ServeLog& log,
                         CommandHandler onCommand)
    : state_(std::make_unique<State>(options, queue, log, std::move(onCommand))) {
  State& s = *state_;
  const std::string clientId = "kessor-serve-" + options.serviceName;
  s.client = mosquitto_new(clientId.c_str(), kCleanSession, &s);
  if (!s.client) {
    throw std::runtime_error(errno == EINVAL ? "the service name \"" + options.serviceName +
                                                   "\" cannot name an MQTT client: give another"
                                             : "cannot create an MQTT client: check the memory left to this user");
  }
  if (const std::string problem = ApplyMqttAccess(s.client, options.access); !problem.empty()) {
    mosquitto_destroy(s.client);
    throw std::runtime_error(problem);
  }
  mosquitto_connect_callback_set(s.client, State::OnConnect);
  mosquitto_disconnect_callback_set(s.client, State::OnDisconnect);
  mosquitto_publish_callback_set(s.client, State::OnPublish);
  mosquitto_message_callback_set(s.client, State::OnMessage);
  mosquitto_log_callback_set(s.client, State::OnLog);
  mosquitto_will_set(s.client, s.serviceTopic.c_str(), static_cast<int>(std::strlen(kOffline)), kOffline, kQos, true);
  s.loop = std::make_unique<MqttLoop>(s.client, kRetry);
  // The loop's thread completes the connection, and tries again when it
  // fails.
  int connect = MOSQ_ERR_SUCCESS;
  if (!s.loop->Start(options.target.host, options.target.port, kKeepAliveSeconds, connect)) {
    s.loop.reset();
    mosquitto_destroy(s.client);
    throw std::runtime_error("cannot start the MQTT client: check the threads left to this user");
  }
  s.drain = std::thread([&s] { s.Drain(); });
  if (connect != MOSQ_ERR_SUCCESS) s.ReportOutage(mosquitto_strerror(connect));
}

ServeBroker::~ServeBroker() {
  State& s = *state_;
  if (s.drain.joinable()) {
    // No clean end: the connection is cut without a goodbye, so that the
    // broker sends the last will and the service shows "offline".
    {
      std::lock_guard lock(s.mutex);
      s.finishing = true;
      if (s.connected) {
        const int socket = mosquitto_socket(s.client);
        if (socket >= 0) shutdown(socket, SHUT_RDWR);
      }
    }
    s.StopDrain();
  }
  s.loop.reset();  // its thread ends before the client goes
  mosquitto_destroy(s.client);
}

void ServeBroker::InstrumentOnline(const DiscoveredInstrument& instrument) {
  State& s = *state_;
  DiscoveredInstrument described = instrument;
  described.commandsAllowed = s.options.allowCommands;
  std::lock_guard lock(s.mutex);
  auto [entry, added] = s.online.try_emplace(instrument.serial);
  const bool changed = added || entry->second.described.friendlyName != described.friendlyName ||
                       entry->second.described.batchPlaces != described.batchPlaces;
  entry->second.described = described;
  if (s.options.allowCommands) entry->second.commands = CommandSubscription(s.options.target, instrument.serial);
  s.offlineUnsaid.erase(instrument.serial);
  if (!s.connected || s.finishing) return;  // the connect publishes it all
  // Subscribed before "online" is out: whoever sees it can command.
  if (added && !entry->second.commands.empty()) s.Subscribe(entry->second.commands);
  s.PublishStatus(instrument.serial, kOnline);
  if (changed) s.PublishDiscovery(described);
}

void ServeBroker::InstrumentOffline(const std::string& serial) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  auto entry = s.online.find(serial);
  if (entry == s.online.end()) return;
  const std::string commands = entry->second.commands;
  s.online.erase(entry);
  if (!s.connected || s.finishing) {
    s.offlineUnsaid[serial] = commands;
    return;
  }
  s.PublishStatus(serial, kOffline);
  if (!commands.empty()) mosquitto_unsubscribe(s.client, nullptr, commands.c_str());
}

void ServeBroker::ReadingQueued() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.drainDue = true;
  s.wake.notify_all();
}

void ServeBroker::AnswerCommand(const std::string& serial, const std::string& topic, bool done,
                                const std::string& message) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.connected ||
      s.Publish(CommandResultTopic(s.options.target, serial), CommandResultPayload(topic, done, message), false) == 0) {
    s.log.Detail("the answer to " + topic + " is lost: the broker is away");
  }
}

void ServeBroker::Finish(std::chrono::milliseconds timeout) {
  State& s = *state_;
  if (!s.drain.joinable()) return;
  {
    std::unique_lock lock(s.mutex);
    s.finishing = true;
    if (s.connected) s.SayGoodbye();
    // Should the broker come back meanwhile, the connect says goodbye.
    const bool done = s.acknowledged.wait_for(
        lock, timeout, [&] { return s.goodbyeSent && s.goodbyes.empty() && s.inFlight.empty(); });
    if (!done) {
      s.log.Detail("broker " + s.broker + " did not acknowledge all in time: " + std::to_string(s.inFlight.size()) +
                   " readings sent stay queued");
    }
  }
  s.StopDrain();
  s.loop->Stop();
}

bool ServeBroker::Connected() const {
  std::lock_guard lock(state_->mutex);
  return state_->connected;
}

std::string ServeBroker::Broker() const { return state_->broker; }

// --- the drain ---------------------------------------------------------------

void ServeBroker::State::Drain() {
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [&] {
      return stopping || (connected && !finishing && (droppedDue || (drainDue && inFlight.size() < kMaxInFlight)));
    });
    if (stopping) return;
    if (droppedDue) {
      droppedDue = false;
      lock.unlock();
      PublishDropped();
      lock.lock();
      continue;
    }
    drainDue = false;
    const std::uint64_t generation = connection;
    const std::int64_t after = lastSentId;
    const std::size_t room = kMaxInFlight - inFlight.size();
    lock.unlock();
    std::string why;
    const std::optional<std::vector<QueuedReading>> readings = queue.Oldest(room, after, why);
    if (!readings) {
      QueueFailed(why);
      lock.lock();
      drainDue = true;
      wake.wait_for(lock, kQueueRetry, [&] { return stopping; });
      continue;
    }
    QueueWorks();
    lock.lock();
    // A reconnect meanwhile starts again from the oldest.
    if (generation != connection || !connected || finishing) continue;
    std::vector<QueuedReading> refused;
    std::vector<int> refusals;
    for (const QueuedReading& r : *readings) {
      int messageId = 0;
      // Only the service's own kinds of message: a row of another (a file
      // tampered with) is dropped, not published wherever it says.
      const bool batch = r.topic == kBatchesTopic;
      const std::string topic = InstrumentTopic(options.target, r.serial, batch ? kBatchesTopic : kReadingsTopic);
      const int result = batch || r.topic == kReadingsTopic
                             ? mosquitto_publish(client, &messageId, topic.c_str(),
                                                 static_cast<int>(r.payload.size()), r.payload.data(), kQos, false)
                             : MOSQ_ERR_INVAL;
      // The latest batch stays on the broker for whoever subscribes later;
      // a batch sent again after a reconnect sets it again.
      if (batch && result == MOSQ_ERR_SUCCESS) {
        const std::string last = InstrumentTopic(options.target, r.serial, kLastBatchTopic);
        mosquitto_publish(client, nullptr, last.c_str(), static_cast<int>(r.payload.size()), r.payload.data(), kQos,
                          true);
      }
      if (result == MOSQ_ERR_SUCCESS) {
        inFlight[messageId] = r.id;
      } else if (Unpublishable(result)) {
        refused.push_back(r);
        refusals.push_back(result);
      } else {
        break;  // the connection is going: the reconnect sends it again
      }
      lastSentId = r.id;
    }
    if (readings->size() == room) drainDue = true;
    if (refused.empty()) continue;
    lock.unlock();
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < refused.size(); ++i) {
      ids.push_back(refused[i].id);
      const std::string what = refused[i].topic == kReadingsTopic ? "reading " + std::to_string(refused[i].seq)
                                                                   : std::string("a message");
      const std::string text = what + " of " + refused[i].serial + " cannot be published (" +
                               mosquitto_strerror(refusals[i]) + "): it is dropped";
      // An instrument whose every reading is refused is told once, not at
      // each poll.
      if (refused[i].serial == refusedSerial) {
        log.Detail(text);
      } else {
        log.Event(text);
      }
      refusedSerial = refused[i].serial;
    }
    if (!queue.Remove(ids, why)) QueueFailed(why);
    lock.lock();
  }
}

void ServeBroker::State::PublishDropped() {
  std::string why;
  const auto dropped = queue.TakeDropped(why);
  if (!dropped) {
    QueueFailed(why);
    return;
  }
  std::lock_guard lock(mutex);
  for (const auto& [serial, count] : *dropped) {
    log.Event("dropped " + std::to_string(count) + " readings of " + serial +
              ": the queue was full while the broker was away");
    Publish(InstrumentTopic(options.target, serial, "dropped"), DroppedPayload(serial, count), false);
  }
}

void ServeBroker::State::StopDrain() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    wake.notify_all();
  }
  if (drain.joinable()) drain.join();
}

// --- publishing, with mutex held --------------------------------------------

int ServeBroker::State::Publish(const std::string& topic, const std::string& payload, bool retain) {
  int messageId = 0;
  const int result = mosquitto_publish(client, &messageId, topic.c_str(), static_cast<int>(payload.size()),
                                       payload.data(), kQos, retain);
  return result == MOSQ_ERR_SUCCESS ? messageId : 0;
}

void ServeBroker::State::PublishStatus(const std::string& serial, const char* status) {
  Publish(InstrumentTopic(options.target, serial, "status"), status, true);
}

void ServeBroker::State::PublishDiscovery(const DiscoveredInstrument& instrument) {
  if (!options.discovery) return;
  for (const DiscoveryMessage& message : DiscoveryConfigs(discovery, instrument)) {
    Publish(message.topic, message.payload, message.retain);
  }
  log.Detail("discovery of " + instrument.serial + " published");
}

void ServeBroker::State::Subscribe(const std::string& filter) {
  // At QoS 0: the session outlives the connection, and at QoS 1 the broker
  // would keep commands sent while the service is away and hand them over
  // when it is back, maybe hours later: a batch started nobody now wants.
  // A command is carried out when it comes, or not at all (its sender sees
  // no result).
  const int result = mosquitto_subscribe(client, nullptr, filter.c_str(), kCommandQos);
  if (result != MOSQ_ERR_SUCCESS) log.Event("cannot subscribe to " + filter + ": " + mosquitto_strerror(result));
}

void ServeBroker::State::SayGoodbye() {
  goodbyes.clear();
  auto say = [&](const std::string& topic) {
    if (const int id = Publish(topic, kOffline, true)) goodbyes.insert(id);
  };
  for (const auto& [serial, instrument] : online) say(InstrumentTopic(options.target, serial, "status"));
  for (const auto& [serial, commands] : offlineUnsaid) say(InstrumentTopic(options.target, serial, "status"));
  say(serviceTopic);
  goodbyeSent = true;
  acknowledged.notify_all();
}

// --- libmosquitto's callbacks -----------------------------------------------

void ServeBroker::State::OnConnect(mosquitto*, void* self, int result) {
  State& s = *static_cast<State*>(self);
  if (result != 0) {
    s.ReportOutage(std::string("refused: ") + mosquitto_connack_string(result));
    return;
  }
  s.loop->Connected();
  std::lock_guard lock(s.mutex);
  s.connected = true;
  ++s.connection;
  s.lastSentId = 0;
  s.inFlight.clear();
  s.drainDue = true;
  s.droppedDue = true;
  s.outageReported.store(false);
  {
    std::lock_guard problemLock(s.problemMutex);
    s.tlsProblem.clear();
  }
  s.log.Event("broker " + s.broker + " connected");
  if (s.finishing) {
    s.SayGoodbye();
    return;
  }
  // Subscriptions first: whoever sees an instrument online can command it.
  if (s.options.discovery) s.Subscribe(s.homeAssistantStatus);
  for (const auto& [serial, instrument] : s.online) {
    if (!instrument.commands.empty()) s.Subscribe(instrument.commands);
  }
  s.Publish(s.serviceTopic, kOnline, true);
  for (const auto& [serial, commands] : s.offlineUnsaid) {
    if (!commands.empty()) mosquitto_unsubscribe(s.client, nullptr, commands.c_str());
    s.PublishStatus(serial, kOffline);
  }
  s.offlineUnsaid.clear();
  for (const auto& [serial, instrument] : s.online) {
    s.PublishStatus(serial, kOnline);
    s.PublishDiscovery(instrument.described);
  }
  s.wake.notify_all();
}

void ServeBroker::State::OnDisconnect(mosquitto*, void* self, int reason) {
  State& s = *static_cast<State*>(self);
  {
    std::lock_guard lock(s.mutex);
    s.connected = false;
    s.inFlight.clear();
    s.goodbyes.clear();
    s.goodbyeSent = false;
    if (s.finishing) return;  // our own end
  }
  s.ReportOutage(reason == 0 ? "disconnected" : mosquitto_strerror(reason));
}

void ServeBroker::State::OnPublish(mosquitto*, void* self, int messageId) {
  State& s = *static_cast<State*>(self);
  std::int64_t id = 0;
  {
    std::lock_guard lock(s.mutex);
    if (auto reading = s.inFlight.find(messageId); reading != s.inFlight.end()) {
      id = reading->second;
      s.inFlight.erase(reading);
      // Room for one more: the drain goes on if readings wait for it (it
      // set drainDue when it filled the room); otherwise it sleeps on.
      if (s.drainDue) s.wake.notify_all();
    } else {
      s.goodbyes.erase(messageId);
    }
    s.acknowledged.notify_all();
  }
  if (id == 0) return;
  std::string why;
  if (s.queue.Remove({id}, why)) {
    s.QueueWorks();
  } else {
    s.QueueFailed(why);
  }
}

void ServeBroker::State::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  State& s = *static_cast<State*>(self);
  // Untrusted: a longer payload is cut before anything reads it; one byte
  // over the bound is kept, so that the command is refused as too long.
  const std::size_t length = std::min<std::size_t>(std::max(message->payloadlen, 0), kMaxCommandPayload + 1);
  const std::string payload(static_cast<const char*>(message->payload), length);
  const std::string topic = message->topic;
  std::string serial;
  {
    std::lock_guard lock(s.mutex);
    if (s.options.discovery && topic == s.homeAssistantStatus) {
      if (payload == kOnline && s.connected && !s.finishing) {
        for (const auto& entry : s.online) s.PublishDiscovery(entry.second.described);
      }
      return;
    }
    // The serial number is the one subscribed to: a topic level cannot
    // hold every serial number as it is.
    for (const auto& [candidate, instrument] : s.online) {
      bool matches = false;
      if (!instrument.commands.empty() &&
          mosquitto_topic_matches_sub(instrument.commands.c_str(), topic.c_str(), &matches) == MOSQ_ERR_SUCCESS &&
          matches) {
        serial = candidate;
        break;
      }
    }
  }
  if (serial.empty()) {
    s.log.Detail("ignored a message on " + topic);
    return;
  }
  if (message->retain) {
    // A retained command comes again with every subscription, at every
    // start of the service: it is never carried out.
    s.log.Event("ignored a retained command on " + topic + ": commands are carried out only as they are sent");
    return;
  }
  s.log.Detail("command for " + serial + " on " + topic);
  s.onCommand(serial, topic, payload);
}

void ServeBroker::State::OnLog(mosquitto*, void* self, int level, const char* text) {
  const std::string reason = TlsHandshakeProblem(level, text);
  if (reason.empty()) return;
  State& s = *static_cast<State*>(self);
  std::lock_guard lock(s.problemMutex);
  if (s.tlsProblem.empty()) s.tlsProblem = reason;
}

// --- outages ---------------------------------------------------------------

void ServeBroker::State::ReportOutage(const std::string& reported) {
  std::string why = reported;
  {
    std::lock_guard lock(problemMutex);
    if (!tlsProblem.empty()) why = "TLS: " + tlsProblem;
    tlsProblem.clear();
  }
  // The first reason says most: after a refusal comes the disconnect.
  if (outageReported.exchange(true)) return;
  log.Event("broker " + broker + " lost: " + why);
}

void ServeBroker::State::QueueFailed(const std::string& why) {
  if (!queueFailing.exchange(true)) log.Event("the reading queue failed: " + why);
}

void ServeBroker::State::QueueWorks() {
  if (queueFailing.exchange(false)) log.Event("the reading queue works again");
}

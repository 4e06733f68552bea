// ServedInstruments: the pollers, their arrivals and departures.

#include "cli/served_instruments.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <system_error>
#include <vector>

#include "cli/batch_lines.h"
#include "cli/ha_discovery.h"
#include "cli/instrument_session.h"
#include "cli/reading_json.h"
#include "cli/reading_queue.h"
#include "cli/serve_broker.h"
#include "cli/serve_log.h"
#include "link/instrument_link.h"
#include "link/scan.h"
#include "platform/port_registry.h"
#include "platform/time_stamp.h"
#include "platform/usb_ports.h"
#include "records/batch_csv.h"
#include "records/batch_store.h"
#include "store/name_table.h"

namespace {

using Clock = std::chrono::steady_clock;

// A place that found no instrument is asked again after this.
constexpr auto kRestAfterNothing = std::chrono::seconds(5);
// Duplicate serial numbers already logged, at most.
constexpr std::size_t kMaxDuplicatesTold = 256;

}  // namespace

// Nothing is polled until the first Pass. `batches` may be null: completed batches then still go
// to the broker's queue but into no store.
ServedInstruments::ServedInstruments(InstrumentSession& hub, const MqttTarget& target,
                                     std::chrono::milliseconds interval, bool allowCommands, ReadingQueue& queue,
                                     BatchStore* batches, ServeBroker& broker, ServeLog& log)
    : hub_(hub),
      target_(target),
      interval_(interval),
      allowCommands_(allowCommands),
      queue_(queue),
      batches_(batches),
      broker_(broker),
      log_(log) {}

// The pollers' callbacks hold `this`, so they must end before the members do. After an earlier
// StopAll the map is empty and this does nothing.
ServedInstruments::~ServedInstruments() { StopAll(); }

// One round, to be called again and again from one thread: resting_ and namesChanged_ are used
// without the lock. Reap comes first so that a place it frees can be started anew in the same
// round, and FollowNames before Announce so that arrivals get their names from the reloaded book.
// A poller begun by StartNew is looked at by Announce in a later round.
void ServedInstruments::Pass() {
  Reap();
  FollowNames();
  Announce();
  StartNew();
  // Batches the store could not write earlier are tried again each round, and each failure is
  // logged.
  if (batches_ && batches_->Pending() > 0) {
    if (const std::string problem = batches_->Flush(); !problem.empty()) log_.Event("batches wait: " + problem);
  }
}

void ServedInstruments::StopAll() {
  std::map<InstrumentPlace, Served> ending;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but stopped and destroyed without it: a poller's thread may be
    // waiting for the lock in OnBatch, and awaiting that thread with the lock held would never
    // end. From here on Command finds no instrument and refuses.
    ending.swap(served_);
  }
  for (auto& [place, served] : ending) served.poller->Stop();  // all at once, then each awaited
  ending.clear();
}

// Counts instruments announced to the broker, not pollers: a place still being asked, or one with
// a duplicate serial number, is left out.
int ServedInstruments::Online() const {
  std::lock_guard lock(mutex_);
  int online = 0;
  for (const auto& [place, served] : served_) online += served.announced ? 1 : 0;
  return online;
}

// Gives the refusal itself, but not the answer to a command the poller took: that comes later
// through the callback set in Begin.
void ServedInstruments::Command(const std::string& serial, const std::string& topic, const std::string& payload) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [place, served] : served_) {
      // The announced flag matters beside the serial number: a second place may report the same
      // number while its poller is being stopped.
      if (!served.announced || served.poller->Serial() != serial) continue;
      if (served.poller->Submit(topic, payload)) {
        log_.Detail("command " + topic + " handed to " + serial);
        return;
      }
      // A serial number is announced from one place at a time, so once its poller declined there
      // is no other to try.
      break;
    }
  }
  log_.Event("command " + topic + " refused: " + serial + " is busy or not polled now");
  broker_.AnswerCommand(serial, topic, false, serial + " is busy or not polled now; nothing was sent");
}

std::string ServedInstruments::Where(const InstrumentPlace& place) const {
  // As the scan names it ("COM3", "unit 2 (192.0.2.2)"), a USB port with
  // its device for the journal.
  const std::string where = DeviceWhere(hub_.Link(), {place.relay ? 1 : 0, -1, place.portOrUnit});
  return place.relay ? where : where + " (" + SystemPortFor(place.portOrUnit) + ")";
}

// Both callers run within Pass and hold the lock. OnBatch, on a poller's thread, reads the stored
// served.name instead and so keeps off the name book.
std::string ServedInstruments::FriendlyName(const Served& served) const {
  NameBook& names = hub_.Names();
  // USB instruments go into the file when found, as the window keeps them;
  // a relay instrument has a name there only when someone gave it one.
  const int index = names.FindOrAddName(served.poller->RawSerial(), !served.poller->Place().relay);
  return index < 0 ? served.poller->Serial() : Shown(names.FriendlyName(index));
}

// Moves ended pollers out of the map under the lock, then logs, tells the broker and destroys them
// without it.
void ServedInstruments::Reap() {
  std::vector<std::pair<InstrumentPlace, Served>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = served_.begin(); it != served_.end();) {
      if (it->second.poller->CurrentPhase() == InstrumentPoller::Phase::kEnded) {
        ended.emplace_back(it->first, std::move(it->second));
        it = served_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [place, served] : ended) {
    const std::string serial = served.poller->Serial();
    // Only an announced instrument is reported offline. A duplicate that Announce stopped ends
    // here too, and an "offline" for it would hit the same serial number still served from another
    // place.
    if (served.announced) {
      broker_.InstrumentOffline(serial);
      log_.Event("lost " + serial + " (" + served.name + ") on " + served.where + ": " + served.poller->EndReason());
    } else {
      log_.Detail("nothing polled on " + Where(place) + ": " + served.poller->EndReason());
    }
    if (place.relay) {
      // The unit's connection goes, so that it calls back afresh; unless the
      // slot already holds another unit's.
      InstrumentLink& link = hub_.Link();
      // Begin noted the socket the unit had at the start. A different one now means that a new
      // connection took the slot, which must stay open.
      if (link.Units[place.portOrUnit].Socket.load() == served.unitSocket) CloseUnit(link, place.portOrUnit);
    } else if (!served.announced) {
      // Without a rest a silent port would be asked again in every round. A port whose announced
      // instrument was lost gets none, so StartNew may ask it again in this same round.
      resting_[place] = Clock::now() + kRestAfterNothing;
    }
  }
}

void ServedInstruments::FollowNames() {
  std::error_code error;
  const auto changed = std::filesystem::last_write_time(kNameFile, error);
  // When the file's time cannot be had, the names already known stay in use.
  if (error) return;
  if (namesChanged_ && *namesChanged_ == changed) return;
  const bool first = !namesChanged_;
  namesChanged_ = changed;
  // The first time seen is just the mark that later rounds compare with.
  if (first) return;
  hub_.Names().Load();
  std::vector<DiscoveredInstrument> renamed;
  {
    std::lock_guard lock(mutex_);
    for (auto& [place, served] : served_) {
      if (!served.announced) continue;
      const std::string name = FriendlyName(served);
      // The file may have changed for another instrument's sake; discovery is sent again only
      // where this name differs.
      if (name == served.name) continue;
      served.name = name;
      renamed.push_back({served.poller->Serial(), name, served.places, allowCommands_});
    }
  }
  // The broker is told with no lock of ours held: its thread may be on its
  // way into Command().
  for (const DiscoveredInstrument& instrument : renamed) {
    log_.Event(instrument.serial + " is now named " + instrument.friendlyName);
    broker_.InstrumentOnline(instrument);
  }
}

// Brings instruments that have begun polling to the broker, and sends again those whose batch
// places changed. The lists are filled under the lock and worked off after it is released.
void ServedInstruments::Announce() {
  std::vector<DiscoveredInstrument> online;
  std::vector<InstrumentPoller*> arrived;  // only this thread drops pollers: they stay
  std::unique_lock lock(mutex_);
  for (auto& [place, served] : served_) {
    if (served.poller->CurrentPhase() != InstrumentPoller::Phase::kPolling) continue;
    const std::string serial = served.poller->Serial();
    if (!served.announced) {
      const InstrumentPlace* elsewhere = nullptr;
      // The entry itself is not yet announced, so it cannot match. When two places with one serial
      // number turn up in the same round, the first in map order is announced and the second finds
      // it here.
      for (const auto& [other, o] : served_)
        if (o.announced && o.poller->Serial() == serial) elsewhere = &other;
      if (elsewhere) {
        // Bounded: a peer that keeps coming back with new numbers must not
        // grow it for the months the service runs; at worst one is told again.
        if (duplicatesTold_.size() >= kMaxDuplicatesTold) duplicatesTold_.clear();
        // A duplicate on a USB port is asked again after each rest, about every 5 seconds; the set
        // keeps that from filling the log.
        if (duplicatesTold_.insert({place, serial}).second) {
          log_.Event(serial + " on " + Where(place) + " is not served: " + serial + " is served from " +
                     Where(*elsewhere) + " already");
        }
        // Never announced, it leaves the map through Reap once its poller has ended.
        served.poller->Stop();
        continue;
      }
      served.announced = true;
      served.name = FriendlyName(served);
      served.places = served.poller->BatchPlaces();
      served.where = Where(place);
      log_.Event("found " + serial + " (" + served.name + ") on " + served.where);
      online.push_back({serial, served.name, served.places, allowCommands_});
      arrived.push_back(served.poller.get());
    } else if (served.places != served.poller->BatchPlaces()) {
      // Only the broker needs this; the poller was told Announced() when it arrived.
      served.places = served.poller->BatchPlaces();
      online.push_back({serial, served.name, served.places, allowCommands_});
    }
  }
  lock.unlock();
  for (const DiscoveredInstrument& instrument : online) broker_.InstrumentOnline(instrument);
  // Its "online" is on its way: now its readings may follow.
  for (InstrumentPoller* poller : arrived) poller->Announced();
}

void ServedInstruments::StartNew() {
  const Clock::time_point now = Clock::now();
  std::vector<std::string> names;
  ListUsbSerialPorts(names);
  std::set<InstrumentPlace> present;
  for (const std::string& name : names)
    if (int port = ComPortNumber(name)) present.insert({false, port});
  InstrumentLink& link = hub_.Link();
  for (int u = 0; u < kUnitSlots; ++u)
    if (link.Units[u].Connected.load(std::memory_order_acquire) == 1) present.insert({true, u});
  // A port that went away is asked at once when it is back.
  std::erase_if(resting_, [&](const auto& rest) { return !present.count(rest.first) || rest.second <= now; });
  for (const InstrumentPlace& place : present) {
    if (resting_.count(place)) continue;
    {
      std::lock_guard lock(mutex_);
      // The lock covers just this look, since Begin takes it again for its insertion.
      if (served_.count(place)) continue;
    }
    Begin(place);
  }
}

void ServedInstruments::Begin(const InstrumentPlace& place) {
  Served served;
  // Read before the poller is made, so that Reap can tell this connection from a later one in the
  // same slot.
  if (place.relay) served.unitSocket = hub_.Link().Units[place.portOrUnit].Socket.load();
  served.poller = std::make_unique<InstrumentPoller>(
      place, hub_.Link(), interval_, target_,
      [this](const std::string& serial, const ReadingSet& readings) { OnReading(serial, readings); },
      [this](const std::string& serial, const std::string& topic, bool done, const std::string& message) {
        log_.Event("command " + topic + (done ? ": " : " refused: ") + message);
        broker_.AnswerCommand(serial, topic, done, message);
      },
      [this](BatchRecord record) { OnBatch(std::move(record)); });
  log_.Detail("asking " + Where(place));
  std::lock_guard lock(mutex_);
  served_.emplace(place, std::move(served));
}

// Runs on the pollers' threads, perhaps several at once. The time is taken first, so it is that of
// the reading and not of the write to the queue.
void ServedInstruments::OnReading(const std::string& serial, const ReadingSet& readings) {
  const std::string time = TimeStamp();
  std::string why;
  // The queue hands the number to the function that builds the text, so the message carries the
  // very seq it is stored under.
  auto seq = queue_.Append(
      serial, ReadingQueue::Clock::now(),
      [&](std::int64_t number) {
        QJsonObject message = ReadingJson(time, readings);
        message["serial"] = QString::fromStdString(serial);
        message["seq"] = static_cast<qint64>(number);
        return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
      },
      why);
  if (!seq) {
    // The exchange lets one thread alone log the change: three failures and then a success give
    // two lines, not four. The failed readings themselves are not tried again.
    if (!queueFailing_.exchange(true)) log_.Event("readings are not kept: " + why);
    return;
  }
  if (queueFailing_.exchange(false)) log_.Event("readings are kept again");
  broker_.ReadingQueued();
}

// On the poller's thread. The record is named as the instrument is now.
void ServedInstruments::OnBatch(BatchRecord record) {
  {
    // The lock guards served.name, which FollowNames may be changing on its own thread.
    std::lock_guard lock(mutex_);
    for (const auto& [place, served] : served_) {
      if (served.announced && served.poller->Serial() == record.serial) record.name = served.name;
    }
  }
  // No entry matches once StopAll has emptied the map; a record without a name then goes by its
  // serial number.
  if (record.name.empty()) record.name = record.serial;
  log_.Event("batch " + EndingText(record.ending) + " on " + record.serial + " (" + record.name + "): count " +
             record.count + " of " + record.target);
  // To the broker through the no-loss queue, in order with the readings.
  const std::string message = QJsonDocument(BatchJson(record)).toJson(QJsonDocument::Compact).toStdString();
  // Queue and store are independent: a failure of one is logged and does not keep the batch from
  // the other.
  if (std::string why; queue_.AppendMessage(record.serial, ReadingQueue::Clock::now(), kBatchesTopic, message, why)) {
    broker_.ReadingQueued();
  } else {
    log_.Event("batch of " + record.serial + " not sent: " + why);
  }
  if (!batches_) return;
  // The record is moved away here, so the message and the log lines that read it must come before.
  if (const std::string problem = batches_->Add(std::move(record)); !problem.empty()) {
    log_.Event("batches wait: " + problem);
  }
}

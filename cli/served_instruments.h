#pragma once
// Every instrument the service polls, each by an InstrumentPoller of its
// own, kept up to date by Pass(), which the service's loop calls a few
// times a second:
//
//  1. pollers that ended are dropped; an instrument that had been online is
//     marked offline on the broker and logged as lost;
//  2. pollers whose first reading came are announced: online on the broker
//     with their friendly name and discovery, logged as found; an
//     instrument whose serial number another place already serves is not
//     (a copied number, or a relay peer posing as an instrument);
//  3. a friendly name changed in "DevicesDB.str" is announced again;
//  4. every USB port and every relay unit without a poller gets one. A
//     place whose poller found no instrument rests a few seconds before it
//     is asked again, so a port with some other device behind it is not
//     hammered.
//
// Every reading goes into the no-loss queue with the instrument's next
// sequence number, and the broker's drain is woken. Every completed batch
// goes into "Batches.db" (records the file could not take yet are written
// by a later pass) and into the log.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "cli/instrument_poller.h"
#include "cli/mqtt_url.h"
#include "platform/sockets.h"

class BatchStore;
class InstrumentSession;
class ReadingQueue;
class ServeBroker;
class ServeLog;

class ServedInstruments {
 public:
  // `batches`: where completed batches are kept; none when "Batches.db"
  // was refused (they are then only logged).
  ServedInstruments(InstrumentSession& hub, const MqttTarget& target, std::chrono::milliseconds interval,
                    bool allowCommands, ReadingQueue& queue, BatchStore* batches, ServeBroker& broker, ServeLog& log);
  // Stops every poller.
  ~ServedInstruments();
  ServedInstruments(const ServedInstruments&) = delete;
  ServedInstruments& operator=(const ServedInstruments&) = delete;

  void Pass();
  // A command message from the broker for this serial number (any thread):
  // handed to its poller, or answered at once when none polls it.
  void Command(const std::string& serial, const std::string& topic, const std::string& payload);
  // Stops every poller and waits for their threads: nothing is sent to an
  // instrument after this. The broker is not told: its Finish says
  // "offline" for all.
  void StopAll();
  // Instruments online now.
  int Online() const;

 private:
  struct Served {
    std::unique_ptr<InstrumentPoller> poller;
    bool announced = false;
    std::string name;
    std::string where;  // as it was when found: a relay unit's address goes with its connection
    std::optional<int> places;
    SocketHandle unitSocket = kNoSocket;  // a relay unit's connection when the poller began
  };
  void Reap();
  void Announce();
  void FollowNames();
  void StartNew();
  void Begin(const InstrumentPlace& place);
  std::string Where(const InstrumentPlace& place) const;
  std::string FriendlyName(const Served& served) const;
  void OnReading(const std::string& serial, const ReadingSet& readings);
  void OnBatch(BatchRecord record);

  InstrumentSession& hub_;
  const MqttTarget target_;
  const std::chrono::milliseconds interval_;
  const bool allowCommands_;
  ReadingQueue& queue_;
  BatchStore* const batches_;
  ServeBroker& broker_;
  ServeLog& log_;

  // Pass() alone changes the map; Command() looks into it from the broker's
  // thread.
  mutable std::mutex mutex_;
  std::map<InstrumentPlace, Served> served_;
  // Places that found no instrument, and when they may be asked again.
  std::map<InstrumentPlace, std::chrono::steady_clock::time_point> resting_;
  // Places already warned about for a serial number served elsewhere.
  std::set<std::pair<InstrumentPlace, std::string>> duplicatesTold_;
  std::optional<std::filesystem::file_time_type> namesChanged_;
  std::atomic<bool> queueFailing_{false};
};

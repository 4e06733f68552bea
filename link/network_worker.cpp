#include "link/network_worker.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include <memory>
#include <set>

#include "link/host_lookup.h"
#include "link/peer_filter.h"
#include "link/pending_peers.h"
#include "link/relay_greeting.h"
#include "link/worker_reports.h"
#include "platform/relay_sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

// Connections are taken off the queue at every pass, into the pending
// list or closed; room for a burst of them keeps a unit's own connect from
// being dropped behind strangers'. As many as may wait to identify
// themselves: a plant's units all calling back at one greeting (after a
// restart of the service) fit, where a full queue would drop their
// connects, and each would try again only a second later.
constexpr int kBacklog = kPendingMax;
// Connections taken from the listener in one pass, so that a flood of them
// cannot keep the units from being served.
constexpr int kAcceptsPerPass = 16;
constexpr int kReceiveMax = 30;  // a relay unit's bytes are taken 30 at a time
constexpr uint16_t kPortMask = 0xFFFF;
// The wake descriptor, the listener, every slot and every pending
// connection. The greeting socket is never read: relay units answer by
// connecting, and datagrams sent to it only fill its (kernel-bounded)
// queue.
constexpr int kMaxWatched = 2 + kUnitSlots + kPendingMax;
// Roles of watched descriptors that are not a slot's.
constexpr int kWakeEntry = -1;
constexpr int kListenerEntry = -3;
constexpr int kPendingEntry = 1000;  // plus the pending entry's index
// Refused addresses remembered (and so reported) in one run.
constexpr size_t kRefusedRemembered = 256;

Ipv4Address AddressOf(const uint8_t (&bytes)[4]) {
  Ipv4Address address = 0;
  std::memcpy(&address, bytes, sizeof address);  // already in network byte order
  return address;
}

int MillisecondsUntil(Clock::time_point when) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

class Worker {
 public:
  explicit Worker(InstrumentLink& link)
      : link_(link),
        greeting_(link.FixedAddress == 1 && link.AddressIsName != 1 ? AddressOf(link.RelayAddress) : GreetingGroup(),
                  static_cast<uint16_t>(link.NetPort & kPortMask)),
        filter_(link.Access) {
    if (link.FixedAddress == 1 && link.AddressIsName != 1) filter_.SetGreeted(AddressOf(link.RelayAddress));
  }
  ~Worker() { Close(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  int SetUp();
  void Run();

 private:
  void CloseRequestedUnits();
  void Greet();
  int FirstFreeSlot() const;
  void BuildWatchSet(Clock::time_point now);
  void Watch(SocketHandle socket, short events, int role);
  bool WaitForEvents(Clock::time_point now);
  void Handle(const pollfd& entry, int role);
  void Accept();
  void Refuse(SocketHandle socket, Ipv4Address peer);
  void LetIdentifiedIn();
  void ServeUnit(int u, short revents);
  void Close();

  InstrumentLink& link_;
  RelayGreeting greeting_;
  PeerFilter filter_;
  PendingPeers pending_;
  // The relay host name, looked up beside the worker; none with an address.
  std::unique_ptr<HostLookup> lookup_;
  bool hostResolved_ = false;
  std::set<Ipv4Address> refused_;
  SocketHandle udp_ = kNoSocket;
  SocketHandle listener_ = kNoSocket;
  // A failed accept leaves the listener unwatched until the next greeting,
  // so that a lasting failure (out of descriptors) does not spin the loop.
  bool listenerPaused_ = false;
  // Per slot: its socket is no longer read (the unit closed its side or the
  // connection failed); the slot stays until an exchange with it fails.
  bool quiet_[kUnitSlots] = {};
  // Per slot: an urgent byte could not be taken, so urgent data is no longer
  // watched for.
  bool urgentIgnored_[kUnitSlots] = {};
  pollfd watched_[kMaxWatched] = {};
  int roles_[kMaxWatched] = {};
  int watchedCount_ = 0;
};

int Worker::SetUp() {
  if (link_.WorkerWake.Handle() < 0) return kWorkerSocketFailed;
  udp_ = OpenGreetingSocket(AddressOf(link_.MulticastInterface));
  if (udp_ == kNoSocket) return kWorkerSocketFailed;
  listener_ = OpenStreamSocket();
  if (listener_ == kNoSocket) return kWorkerSocketFailed;
  // NetPort 65535 wraps to 0: any free port.
  int bound = BindAndListen(listener_, static_cast<uint16_t>((link_.NetPort + 1) & kPortMask), kBacklog,
                            htonl(link_.Access.bindAddress));
  if (bound < 0) return kWorkerBindFailed;
  link_.ListenPort = bound;
  if (!link_.Access.problems.empty()) RaiseWorkerReport(link_, kRelayAccessProblems);
  if (link_.FixedAddress == 1 && link_.AddressIsName == 1) {
    // The group is greeted until the name resolves.
    InstrumentLink& link = link_;
    lookup_ = std::make_unique<HostLookup>(link_.RelayHost, [&link](bool resolved) {
      if (resolved) {
        link.WorkerWake.Signal();
      } else {
        RaiseWorkerReport(link, kRelayHostUnknown);
      }
    });
  }
  return kWorkerStopped;
}

void Worker::Run() {
  while (link_.ThreadRun.load() != 0) {
    ++link_.WorkerPasses;
    CloseRequestedUnits();
    Greet();
    auto now = Clock::now();
    pending_.Tick(now);
    LetIdentifiedIn();
    BuildWatchSet(now);
    if (!WaitForEvents(now)) continue;
    for (int i = 0; i < watchedCount_; ++i) {
      if (watched_[i].revents != 0) Handle(watched_[i], roles_[i]);
    }
  }
}

// The UI thread gave these slots up while this thread may have been polling
// on their sockets; only now are they closed.
void Worker::CloseRequestedUnits() {
  bool closed = false;
  for (UnitSlot& unit : link_.Units) {
    if (unit.CloseRequested.load() == 0) continue;
    CloseSocket(unit.Socket.exchange(kNoSocket));
    unit.CloseRequested = 0;
    closed = true;
  }
  if (closed) AnnounceSlotChange();
}

void Worker::Greet() {
  if (lookup_ && !hostResolved_) {
    if (std::optional<Ipv4Address> address = lookup_->Found()) {
      hostResolved_ = true;
      greeting_.SetDestination(*address);
      filter_.SetGreeted(*address);
    }
  }
  auto now = Clock::now();
  if (now < greeting_.Due()) return;
  listenerPaused_ = false;
  greeting_.SendIfDue(udp_, now);
}

// A slot given up by the UI thread but not closed here yet is not free.
int Worker::FirstFreeSlot() const {
  for (int u = 0; u < kUnitSlots; ++u) {
    const UnitSlot& unit = link_.Units[u];
    if (unit.Connected.load() != 1 && unit.CloseRequested.load() == 0) return u;
  }
  return -1;
}

void Worker::Watch(SocketHandle socket, short events, int role) {
  watched_[watchedCount_] = {socket, events, 0};
  roles_[watchedCount_] = role;
  ++watchedCount_;
}

void Worker::BuildWatchSet(Clock::time_point now) {
  watchedCount_ = 0;
  Watch(link_.WorkerWake.Handle(), POLLIN, kWakeEntry);
  // Watched with every slot taken too: whoever connects waits in the
  // pending list, or is closed, never in the backlog.
  if (!listenerPaused_) Watch(listener_, POLLIN, kListenerEntry);
  for (int i = 0; i < kPendingMax; ++i) {
    if (short events = pending_.Events(i, now)) Watch(pending_.Socket(i), events, kPendingEntry + i);
  }
  for (int u = 0; u < kUnitSlots; ++u) {
    const UnitSlot& unit = link_.Units[u];
    if (unit.Connected.load() != 1) continue;
    short events = 0;
    if (!quiet_[u]) events |= POLLIN;
    if (!quiet_[u] && !urgentIgnored_[u]) events |= POLLPRI;
    // A socket is nearly always writable: asked for only until it said so.
    if (unit.Writable.load() == 0) events |= POLLOUT;
    if (events != 0) Watch(unit.Socket.load(), events, u);
  }
}

// Sleeps until a watched socket has something, the greeting is due or a
// pending connection's time comes. False when there is nothing to handle.
bool Worker::WaitForEvents(Clock::time_point now) {
  Clock::time_point until = std::min(greeting_.Due(), pending_.NextDue(now));
  int ready = ::poll(watched_, static_cast<nfds_t>(watchedCount_), MillisecondsUntil(until));
  if (ready > 0) return true;
  if (ready < 0 && errno != EINTR) {
    link_.FailedUnit = -1;
    link_.NetFault = true;
    // Whatever made poll fail may last: wait for a wake-up or the greeting
    // before the next try rather than fail again at once.
    pollfd wake = {link_.WorkerWake.Handle(), POLLIN, 0};
    if (::poll(&wake, 1, MillisecondsUntil(greeting_.Due())) > 0) link_.WorkerWake.Drain();
  }
  return false;
}

void Worker::Handle(const pollfd& entry, int role) {
  switch (role) {
    case kWakeEntry:
      link_.WorkerWake.Drain();
      return;
    case kListenerEntry:
      Accept();
      return;
    default:
      if (role >= kPendingEntry) {
        pending_.Handle(role - kPendingEntry, entry.revents, Clock::now());
      } else {
        ServeUnit(role, entry.revents);
      }
  }
}

// Each connection waits in the pending list until it says which instrument
// is behind it; one from an address not let in, or one too many, is closed
// at once.
void Worker::Accept() {
  for (int taken = 0; taken < kAcceptsPerPass; ++taken) {
    bool failed = false;
    Ipv4Address peer = 0;
    SocketHandle socket = AcceptConnection(listener_, failed, peer);
    if (socket == kNoSocket) {
      if (failed) {
        listenerPaused_ = true;
        RaiseWorkerReport(link_, kAcceptFailed);
      }
      return;
    }
    auto now = Clock::now();
    if (!filter_.Allows(peer, now)) {
      Refuse(socket, peer);
    } else if (pending_.Add(socket, peer, now) != PendingPeers::Admit::Taken) {
      CloseSocket(socket);
    }
  }
}

void Worker::Refuse(SocketHandle socket, Ipv4Address peer) {
  CloseSocket(socket);
  if (refused_.size() >= kRefusedRemembered || !refused_.insert(peer).second) return;
  ReportRefusedPeer(link_, peer);
}

// A free slot for each connection that gave its serial number; with none
// free it waits, until its time is up.
void Worker::LetIdentifiedIn() {
  for (int u = FirstFreeSlot(); u >= 0; u = FirstFreeSlot()) {
    std::optional<PendingPeers::Identified> identified = pending_.TakeIdentified();
    if (!identified) return;
    UnitSlot& unit = link_.Units[u];
    unit.Reset();
    quiet_[u] = false;
    urgentIgnored_[u] = false;
    unit.Socket = identified->socket;
    unit.PeerAddress = identified->peer;
    unit.SetSerial(identified->serial);
    unit.Connected.store(1, std::memory_order_release);  // the serial number is published with it
    ++link_.UnitCount;
    link_.NewUnit = true;
    AnnounceSlotChange();
  }
}

void Worker::ServeUnit(int u, short revents) {
  UnitSlot& unit = link_.Units[u];
  // Given up by the UI thread while this thread polled: not served any more.
  if (unit.Connected.load() != 1 || unit.CloseRequested.load() != 0) return;
  if (revents & POLLNVAL) quiet_[u] = true;  // not a descriptor any more: leave it be
  if (quiet_[u]) {
    // Only writability was asked for; an error or hang-up says as much, and
    // the next send finds out the rest.
    RaiseFlag(unit.Writable);
    return;
  }
  if (revents & POLLPRI) {
    RaiseWorkerReport(link_, kExceptionReceived);
    if (!DropUrgentByte(unit.Socket)) urgentIgnored_[u] = true;
  }
  if ((revents & POLLOUT) && unit.Writable.load() == 0) RaiseFlag(unit.Writable);
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    uint8_t bytes[kReceiveMax];
    int got = ReceiveBytes(unit.Socket, bytes, kReceiveMax);
    if (got > 0) {
      unit.Deliver(bytes, got);
    } else if (got != kWouldBlock) {
      // Closed by the unit or failed: not reported, and not read again, or
      // poll would report it on every pass.
      quiet_[u] = true;
    }
  }
}

void Worker::Close() {
  lookup_.reset();
  pending_.CloseAll();
  CloseSocket(listener_);
  CloseSocket(udp_);
  listener_ = udp_ = kNoSocket;
  link_.ListenPort = 0;
  for (UnitSlot& unit : link_.Units) {
    CloseSocket(unit.Socket.exchange(kNoSocket));
    unit.Connected = 0;
    unit.CloseRequested = 0;
  }
  AnnounceSlotChange();
  link_.WorkerOwnsSockets = false;
}

int RunWorker(InstrumentLink& link, const std::function<void(int)>& setUpDone) {
  link.WorkerOwnsSockets = true;
  Worker worker(link);
  int result = worker.SetUp();
  if (setUpDone) setUpDone(result);
  if (result == kWorkerStopped) worker.Run();
  return result;
}

}  // namespace

int NetworkWorker(InstrumentLink& link) { return RunWorker(link, nullptr); }

int StartNetworkWorker(InstrumentLink& link) {
  StopNetworkWorker(link);
  link.WorkerReports = 0;
  link.ShownWorkerReports = 0;
  link.WorkerPasses = 0;
  link.WorkerWake.Drain();  // a wake-up left from an earlier run
  link.WorkerOwnsSockets = true;
  std::promise<int> setUp;
  std::future<int> setUpResult = setUp.get_future();
  link.NetworkThread = std::thread([&link, setUp = std::move(setUp)]() mutable {
    RunWorker(link, [&setUp](int result) { setUp.set_value(result); });
  });
  return setUpResult.get();
}

void StopNetworkWorker(InstrumentLink& link) {
  if (!link.NetworkThread.joinable()) return;
  link.ThreadRun = 0;
  link.WorkerWake.Signal();
  link.NetworkThread.join();
}

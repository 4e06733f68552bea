#pragma once
// Connections the network worker has accepted but not yet let into a unit
// slot. Each is asked for its serial number as soon as it can be written
// to, asked again after a short pause when its answer was something else,
// and let in only once it gave one. One that has not within 2 s of its
// accept is closed; so is one that hangs up or fails. A source address may
// have at most four connections waiting (several relay units behind one
// router share its address once let in), and the list as a whole is
// bounded, so the worker's poll set is too.

#include <poll.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "link/unit_identity.h"
#include "platform/relay_sockets.h"

inline constexpr int kPendingMax = 64;
inline constexpr int kPendingPerAddress = 4;
inline constexpr auto kIdentifyTime = std::chrono::milliseconds(2000);

class PendingPeers {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Admit { Taken, AddressFull, ListFull };

  PendingPeers() = default;
  ~PendingPeers() { CloseAll(); }
  PendingPeers(const PendingPeers&) = delete;
  PendingPeers& operator=(const PendingPeers&) = delete;

  // Takes an accepted connection; unless Taken, the caller closes it.
  Admit Add(SocketHandle socket, Ipv4Address peer, Clock::time_point now);

  // The events entry i waits for now; 0 when it waits for none (a free
  // entry, one pausing before its next question, one identified).
  short Events(int i, Clock::time_point now) const;
  SocketHandle Socket(int i) const { return peers_[i].socket; }
  // What poll() reported for entry i.
  void Handle(int i, short revents, Clock::time_point now);
  // Closes the entries whose time is up, ends answers that stopped short
  // and makes the questions due after a pause askable.
  void Tick(Clock::time_point now);
  // The next moment after `now` that Tick has something to do, or a
  // question becomes askable; Clock::time_point::max() when none.
  Clock::time_point NextDue(Clock::time_point now) const;

  // The oldest connection that gave its serial number, taken out of the
  // list; the caller owns its socket.
  struct Identified {
    SocketHandle socket;
    Ipv4Address peer;
    std::u16string serial;
  };
  std::optional<Identified> TakeIdentified();

  int Count() const;
  void CloseAll();

 private:
  struct Peer {
    SocketHandle socket = kNoSocket;
    Ipv4Address address = 0;
    Clock::time_point acceptedAt{};
    Clock::time_point askAt{};       // the question may go from then on
    Clock::time_point answerBy{};    // a started answer counts as whole then
    bool asking = false;             // a question is due once writable
    bool asked = false;              // the question went; the answer is gathered
    int attempts = 0;
    SerialAnswer answer;
    std::u16string serial;           // not empty once identified
  };

  void Ask(Peer& peer, Clock::time_point now);
  void Judge(Peer& peer, SerialAnswer::State state, Clock::time_point now);
  static void Close(Peer& peer);

  std::array<Peer, kPendingMax> peers_{};
};

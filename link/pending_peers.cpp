#include "link/pending_peers.h"

#include <algorithm>

#include "platform/sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 4;  // questions per connection, as a scan asks a unit
constexpr auto kAttemptPause = std::chrono::milliseconds(50);
// A serial-number answer that has begun but not ended is taken as it is
// once the unit has sent nothing more for this long.
constexpr auto kAnswerWait = std::chrono::milliseconds(200);
// What a waiting connection sends is read this much at a time: more than
// an answer, so that a sender of junk costs few passes.
constexpr int kReceiveMax = 256;

}  // namespace

PendingPeers::Admit PendingPeers::Add(SocketHandle socket, Ipv4Address peer, Clock::time_point now) {
  int fromAddress = 0;
  Peer* free = nullptr;
  for (Peer& p : peers_) {
    if (p.socket == kNoSocket) {
      if (!free) free = &p;
    } else if (p.address == peer) {
      ++fromAddress;
    }
  }
  if (fromAddress >= kPendingPerAddress) return Admit::AddressFull;
  if (!free) return Admit::ListFull;
  *free = Peer{};
  free->socket = socket;
  free->address = peer;
  free->acceptedAt = now;
  free->askAt = now;
  free->asking = true;
  return Admit::Taken;
}

short PendingPeers::Events(int i, Clock::time_point now) const {
  const Peer& p = peers_[i];
  if (p.socket == kNoSocket || !p.serial.empty()) return 0;
  short events = POLLIN;  // an answer, or the end of the connection
  if (p.asking && now >= p.askAt) events |= POLLOUT;
  return events;
}

void PendingPeers::Handle(int i, short revents, Clock::time_point now) {
  Peer& p = peers_[i];
  if (p.socket == kNoSocket || !p.serial.empty()) return;
  if (revents & POLLNVAL) return Close(p);
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    uint8_t bytes[kReceiveMax];
    int got = ReceiveBytes(p.socket, bytes, kReceiveMax);
    if (got == 0 || got == -1) return Close(p);  // hung up or failed before it said who it is
    // Bytes before the question, or during the pause after a wrong answer,
    // answer nothing.
    if (got > 0 && p.asked) Judge(p, p.answer.Add(bytes, got), now);
    if (p.socket == kNoSocket) return;
  }
  if ((revents & POLLOUT) && p.asking && now >= p.askAt) Ask(p, now);
}

void PendingPeers::Ask(Peer& p, Clock::time_point now) {
  int sent = SendBytes(p.socket, kUnitSerialQuery, static_cast<int>(sizeof kUnitSerialQuery));
  // Three bytes on a connection nothing was sent on yet go whole or not at
  // all; a connection that takes none of them is not worth waiting for.
  if (sent != static_cast<int>(sizeof kUnitSerialQuery)) return Close(p);
  p.asking = false;
  p.asked = true;
  p.answer.Clear();
  p.answerBy = Clock::time_point::max();
  ++p.attempts;
  (void)now;
}

void PendingPeers::Judge(Peer& p, SerialAnswer::State state, Clock::time_point now) {
  switch (state) {
    case SerialAnswer::State::Waiting:
      if (p.answer.Started() && p.answerBy == Clock::time_point::max()) p.answerBy = now + kAnswerWait;
      return;
    case SerialAnswer::State::Serial:
      p.serial = p.answer.Text();
      p.asked = false;
      return;
    case SerialAnswer::State::Wrong:
      if (p.attempts >= kAttempts) return Close(p);
      p.asked = false;
      p.asking = true;
      p.askAt = now + kAttemptPause;
      return;
  }
}

void PendingPeers::Tick(Clock::time_point now) {
  for (Peer& p : peers_) {
    if (p.socket == kNoSocket) continue;
    if (now >= p.acceptedAt + kIdentifyTime) {
      Close(p);
      continue;
    }
    if (p.asked && now >= p.answerBy) Judge(p, p.answer.Finish(), now);
  }
}

Clock::time_point PendingPeers::NextDue(Clock::time_point now) const {
  Clock::time_point due = Clock::time_point::max();
  for (const Peer& p : peers_) {
    if (p.socket == kNoSocket) continue;
    due = std::min(due, p.acceptedAt + kIdentifyTime);
    if (p.asked) due = std::min(due, p.answerBy);
    // An askable question waits for writability, not for the clock.
    if (p.asking && p.askAt > now) due = std::min(due, p.askAt);
  }
  return due;
}

std::optional<PendingPeers::Identified> PendingPeers::TakeIdentified() {
  Peer* oldest = nullptr;
  for (Peer& p : peers_) {
    if (p.socket == kNoSocket || p.serial.empty()) continue;
    if (!oldest || p.acceptedAt < oldest->acceptedAt) oldest = &p;
  }
  if (!oldest) return std::nullopt;
  Identified taken{oldest->socket, oldest->address, oldest->serial};
  *oldest = Peer{};
  return taken;
}

int PendingPeers::Count() const {
  return static_cast<int>(std::count_if(peers_.begin(), peers_.end(), [](const Peer& p) { return p.socket != kNoSocket; }));
}

void PendingPeers::CloseAll() {
  for (Peer& p : peers_) {
    if (p.socket != kNoSocket) Close(p);
  }
}

void PendingPeers::Close(Peer& p) {
  CloseSocket(p.socket);
  p = Peer{};
}

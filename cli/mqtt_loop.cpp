#include "cli/mqtt_loop.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDayMs = 24 * 60 * 60 * 1000;

// Errors another try would only repeat (a certificate the client does not
// trust, a protocol the broker does not speak): the thread ends, as the
// library's own loop does. A refused login is tried again: the broker's
// password file may change.
bool GivesUp(int result, int error) {
  switch (result) {
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOT_FOUND:
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_AUTH:
    case MOSQ_ERR_ACL_DENIED:
    case MOSQ_ERR_UNKNOWN:
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_PROXY:
      return true;
    default:
      return error == EPROTO;  // a TLS failure the library reports as an errno
  }
}

}  // namespace

MqttLoop::MqttLoop(mosquitto* client, MqttRetry retry) : client_(client), retry_(retry) {
  // The library locks the client: the thread and its callers use it at once.
  mosquitto_threaded_set(client_, true);
}

MqttLoop::~MqttLoop() { Stop(); }

bool MqttLoop::Start(const std::string& host, int port, int keepAliveSeconds, int& firstAttempt) {
  // Without keep-alives only a message handed over wakes the thread.
  keepAliveMs_ = keepAliveSeconds > 0 ? keepAliveSeconds * 1000 : kDayMs;
  firstAttempt = mosquitto_connect_async(client_, host.c_str(), port, keepAliveSeconds);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void MqttLoop::Connected() {
  std::lock_guard lock(mutex_);
  tries_ = 0;
}

void MqttLoop::Stop(std::chrono::milliseconds goodbye) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopBy_ = Clock::now() + goodbye;
  }
  stopped_.notify_all();
  // Queues the goodbye when connected, and its packet wakes the thread
  // from its wait on the socket; without a socket the thread is not
  // waiting on one.
  mosquitto_disconnect(client_);
  thread_.join();
}

std::chrono::seconds MqttLoop::NextDelay() {
  const auto delay = retry_.first * (tries_ + 1) * (tries_ + 1);
  if (delay >= retry_.most) return retry_.most;
  ++tries_;
  return delay;
}

void MqttLoop::Run() {
  for (;;) {
    // Waits on the socket until there is something to read or write, a
    // message is handed over, or a keep-alive is due; once stopping, no
    // longer than the goodbye has left.
    int waitMs = keepAliveMs_;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stopBy_ - Clock::now());
        if (left.count() <= 0) return;
        waitMs = static_cast<int>(std::min<long long>(left.count(), waitMs));
      }
    }
    const int result = mosquitto_loop(client_, waitMs, 1);
    if (result == MOSQ_ERR_SUCCESS) continue;
    const int error = errno;

    // No connection, or it failed: connect again after the delay.
    std::unique_lock lock(mutex_);
    if (stopping_ || GivesUp(result, error)) return;
    if (stopped_.wait_for(lock, NextDelay(), [this] { return stopping_; })) return;
    lock.unlock();
    mosquitto_reconnect_async(client_);
  }
}

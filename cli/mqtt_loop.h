#pragma once
// The network side of one libmosquitto client, on a thread of its own: it
// reads, writes and keeps the connection alive, and after a loss connects
// again, first after `retry.first`, then longer, at most `retry.most`
// apart. Stop() ends it within a bounded time whatever the broker does.
//
// libmosquitto's own loop thread cannot promise that: it looks at the
// client's state only between tries to connect, and a try under way when
// the client is told to disconnect sets the state back to connected, so the
// thread goes on trying for good; and a connection whose handshake never
// completes keeps it waiting until TCP gives up.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;

struct MqttRetry {
  std::chrono::seconds first;
  std::chrono::seconds most;
};

class MqttLoop {
 public:
  MqttLoop(mosquitto* client, MqttRetry retry);
  // Stops the thread, if Stop() did not.
  ~MqttLoop();
  MqttLoop(const MqttLoop&) = delete;
  MqttLoop& operator=(const MqttLoop&) = delete;

  // Begins to connect to host:port (the name is looked up here, the socket
  // opened without waiting) and starts the thread, which completes the
  // connection and tries again when it fails. The libmosquitto error of
  // the first attempt, MOSQ_ERR_SUCCESS if it is under way; the thread
  // tries again either way. False only when no thread could start.
  bool Start(const std::string& host, int port, int keepAliveSeconds, int& firstAttempt);

  // The broker took the connection: the next loss is tried again after
  // `retry.first`.
  void Connected();

  // Disconnects, letting the thread send the goodbye for at most
  // `goodbye`, and ends the thread.
  void Stop(std::chrono::milliseconds goodbye = std::chrono::seconds(1));

 private:
  void Run();
  // With mutex_ held: how long to wait before the next try.
  std::chrono::seconds NextDelay();

  mosquitto* const client_;
  const MqttRetry retry_;
  int keepAliveMs_ = 0;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopBy_;
  int tries_ = 0;  // since the broker last took the connection
};

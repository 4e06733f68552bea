#pragma once
// The relay unit's end of a RelayPair, scripted: each burst of bytes the tool
// sends is answered with the next reply of the script (sent in its pieces,
// a short gap between them, as a relay may split what the instrument sent).
// An empty reply stays silent. Everything received is kept for checks.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedUnit {
 public:
  using Reply = std::vector<std::string>;  // pieces written one after another

  ScriptedUnit(int socket, std::vector<Reply> script);
  ~ScriptedUnit();

  // Everything received so far.
  std::string received() const;

 private:
  void Serve();

  int socket_;
  std::vector<Reply> script_;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

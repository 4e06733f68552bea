#pragma once
// Who holds a serial port that cannot be opened. Programs built on Qt's
// serial port (kessor-usb among them), minicom and the other UUCP-style
// programs take a lock file "LCK..<device>" in the system's lock folder
// holding their process id; others only keep the device open, which the
// process list shows. Lock files and the process list belong to anyone:
// they are read bounded and what they name comes back printable.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct PortHolder {
  int pid = 0;
  std::string program;  // as the process list names it (comm): printable ASCII, \xNN for any other byte

  bool operator==(const PortHolder&) const = default;
};

// The folders Qt's serial port takes its lock file in (the first usable
// one of them), in its order.
std::vector<std::filesystem::path> SerialLockFolders();

// Where lock files are looked for and the process list read; the system's
// by default.
struct PortHolderPlaces {
  std::vector<std::filesystem::path> lockFolders = SerialLockFolders();
  std::filesystem::path processes = "/proc";
};

// The live process named by the port's lock file; none when there is no
// lock file, it names no process id, or that process has ended.
std::optional<PortHolder> PortLockHolder(const std::string& systemPath, const PortHolderPlaces& places = {});

// Every process but this one that has the device open.
std::vector<PortHolder> ProcessesUsingPort(const std::string& systemPath, const PortHolderPlaces& places = {});

// Who holds a port that would not open: the lock file's process, else the
// processes that have it open; empty when neither tells.
std::vector<PortHolder> PortHolders(const std::string& systemPath, const PortHolderPlaces& places = {});

// "kessor-usb (pid 4242)", "minicom (pid 77) and screen (pid 80)";
// "another program" when nobody is known.
std::string HoldersText(const std::vector<PortHolder>& holders);

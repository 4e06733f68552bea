#include "cli/doctor_checks.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/port_holder.h"
#include "platform/port_registry.h"
#include "platform/relay_sockets.h"
#include "platform/sockets.h"
#include "platform/usb_ports.h"

namespace {

constexpr char kSerialGroup[] = "dialout";  // Debian's group for serial ports
constexpr char kModemManager[] = "ModemManager";
constexpr size_t kComPrefix = 3;            // "COM" before the port number
constexpr int kPortMask = 0xFFFF;
constexpr off_t kKeySize = 32;
constexpr mode_t kOthersBits = 077;
constexpr mode_t kModeBits = 07777;

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

std::string GroupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g ? g->gr_name : std::to_string(gid);
}

// The remedy for a port this user may not open: join the group that may,
// or, when the port's group may not read and write it either, a udev rule.
std::string PermissionRemedy(const std::string& path) {
  struct stat st {};
  std::string group = kSerialGroup;
  if (::stat(path.c_str(), &st) == 0) {
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupMayUse || st.st_gid == 0) {
      return "a udev rule with MODE=\"0660\", GROUP=\"dialout\" for the instrument's USB id opens it to the "
             "dialout group; add yourself to it (sudo usermod -aG dialout $USER) and log in again";
    }
    group = GroupName(st.st_gid);
  }
  return "add yourself to the " + group + " group (sudo usermod -aG " + group + " $USER) and log in again";
}

std::string HeldProblem(const std::string& path, const std::vector<PortHolder>& holders) {
  return path + " is held by " + HoldersText(holders) + " — close " +
         (holders.size() > 1 ? "those programs" : "that program") + " (a running kessor-usb holds the port of the "
         "instrument it is connected to)";
}

std::string OpenProblem(const std::string& path) {
  // Non-blocking, so that a port waiting for carrier does not hang us, and
  // never as our controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  const int error = errno;
  const std::string head = "cannot open " + path + ": ";
  if (error == EACCES || error == EPERM) return head + "permission denied — " + PermissionRemedy(path);
  if (error == EBUSY) return HeldProblem(path, ProcessesUsingPort(path));
  if (error == ENOENT) return {};  // unplugged since the list was made
  return head + std::generic_category().message(error);
}

}  // namespace

std::vector<std::string> SerialPortProblems() {
  std::vector<std::string> problems;
  std::vector<std::string> names;
  ListUsbSerialPorts(names);
  for (const std::string& name : names) {
    const std::string path = SystemPortFor(std::stoi(name.substr(kComPrefix)));
    // Root opens a port whatever holds it: the lock file tells first.
    const std::optional<PortHolder> locked = PortLockHolder(path);
    std::string problem = locked ? HeldProblem(path, {*locked}) : OpenProblem(path);
    if (!problem.empty()) problems.push_back(problem);
  }
  return problems;
}

std::vector<std::string> ModemManagerProblems(const std::filesystem::path& processes) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(processes, error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name;
    std::getline(std::ifstream(it->path() / "comm"), name);
    if (name == kModemManager) {
      return {"ModemManager is running (process " + pid +
              ") and probes every new serial port — stop it (sudo systemctl disable --now ModemManager), or "
              "keep it off the instrument with a udev rule: ENV{ID_MM_DEVICE_IGNORE}=\"1\" for the instrument's "
              "USB id"};
    }
  }
  return {};
}

std::vector<std::string> RelayPortProblems(const NetworkSettings& settings, const RelayAccess& access) {
  if (settings.NetworkEnabled != 1) return {};
  // As the network worker does: NetPort 65535 wraps to 0, any free port.
  const uint16_t port = static_cast<uint16_t>((settings.NetPort + 1) & kPortMask);
  SocketHandle listener = OpenStreamSocket();
  if (listener == kNoSocket) return {"no socket can be made for relay units: " + std::generic_category().message(errno)};
  const bool bound = BindAndListen(listener, port, 1, htonl(access.bindAddress)) >= 0;
  const int error = errno;
  CloseSocket(listener);
  if (bound) return {};
  if (error == EADDRINUSE) {
    return {"TCP port " + std::to_string(port) +
            " for relay units is in use — another program (or a running kessor-usb) holds it; close it, or "
            "choose another port in the Wi-Fi settings"};
  }
  return {"TCP port " + std::to_string(port) + " for relay units cannot be bound: " +
          std::generic_category().message(error)};
}

namespace {

int PrefixLength(uint32_t netmask) {
  int bits = 0;
  while (bits < 32 && (netmask & (0x80000000u >> bits)) != 0) ++bits;
  return bits;
}

std::string GreetedText(const NetworkSettings& settings) {
  constexpr char kGroupText[] = "the group 224.1.2.51 (units on the local networks)";
  if (settings.FixedAddress != 1) return kGroupText;
  if (settings.AddressIsName == 1) {
    Ipv4Address address = 0;
    if (ResolveIpv4(settings.RelayHost, address)) return settings.RelayHost + " at " + AddressText(address);
    return settings.RelayHost + ", which does not resolve now (" + kGroupText + " meanwhile)";
  }
  Ipv4Address address = 0;
  std::copy_n(settings.RelayAddress, sizeof address, reinterpret_cast<uint8_t*>(&address));
  return AddressText(address);
}

}  // namespace

std::string RelayAccessInForce(const NetworkSettings& settings, const RelayAccess& access,
                               const std::vector<LocalNetwork>& networks) {
  std::string text = "listens on ";
  text += access.bindAddress == 0 ? "every local address" : DottedQuad(access.bindAddress);
  text += "; own subnets ";
  if (!access.ownSubnets) {
    text += "off";
  } else {
    text += "on:";
    for (const LocalNetwork& n : networks) {
      text += " " + RangeText({n.address & n.netmask, PrefixLength(n.netmask)});
    }
  }
  text += "; greets " + GreetedText(settings) + "; allows ";
  if (access.allow.empty()) text += "nothing more";
  for (size_t i = 0; i < access.allow.size(); ++i) text += (i == 0 ? "" : ", ") + RangeText(access.allow[i]);
  return text;
}

std::vector<std::string> RelayAccessProblems(const RelayAccess& access) {
  std::vector<std::string> problems;
  for (const std::string& problem : access.problems) {
    problems.push_back(std::string(kRelayAccessFile) + " " + problem + " — see \"Relay units on other networks\" in the README");
  }
  return problems;
}

std::vector<std::string> ProtectionKeyProblems(const std::filesystem::path& key) {
  struct stat st {};
  if (::lstat(key.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return {"the protection key " + key.string() + " cannot be looked at: " + std::generic_category().message(errno)};
  }
  const std::string name = "the protection key " + key.string();
  if (!S_ISREG(st.st_mode)) return {name + " is not a plain file — remove it; a new one is made on first use"};
  std::vector<std::string> problems;
  if (st.st_uid != ::geteuid()) {
    problems.push_back(name + " belongs to another user — sudo chown $USER " + key.string());
  }
  // The key is refused while its group or others have any permission.
  if ((st.st_mode & kOthersBits) != 0) {
    problems.push_back(name + " has mode " + Octal(st.st_mode & kModeBits) + ", so others may read it — chmod 600 " +
                       key.string());
  }
  if (st.st_size != kKeySize) {
    problems.push_back(name + " is damaged (not 32 bytes) — remove it and enter the Wi-Fi passwords again");
  }
  return problems;
}

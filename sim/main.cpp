// kessor-sim: simulated instruments on pseudo-terminals and behind relay
// units until SIGINT/SIGTERM.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "sim/program_options.h"
#include "sim/pty_instrument.h"
#include "sim/relay_unit.h"

// Exit status is 2 for a bad command line, 1 when setup fails and 0 after help or a stop signal.
int main(int argc, char** argv) {
  std::string error;
  const auto options = sim::ParseProgramOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "kessor-sim: %s\nTry 'kessor-sim --help'.\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(sim::kHelpText, stdout);
    return 0;
  }

  // Block the stop signals in every thread; the main thread takes them from a signalfd.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // New threads inherit the mask, so this has to run before any instrument or unit is created. A
  // thread with the signals unblocked could take SIGTERM by its default action, ending the process
  // before the destructors remove the links.
  if (pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr) != 0) return 1;
  const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::perror("kessor-sim: signalfd");
    return 1;
  }

  auto log = std::make_shared<sim::FrameLog>();
  log->KeepInMemory(false);
  // Opened before the first instrument exists, so a failure here leaves no link behind.
  if (!options->log_file.empty() && !log->OpenFile(options->log_file)) {
    std::fprintf(stderr, "kessor-sim: cannot write %s: %s\n", options->log_file.c_str(), std::strerror(errno));
    return 1;
  }

  std::vector<std::unique_ptr<sim::PtyInstrument>> instruments;
  std::vector<std::unique_ptr<sim::RelayUnit>> units;
  // Declared after the units: it stops first, so no greeting reaches a unit being destroyed.
  std::unique_ptr<sim::GreetingListener> listener;
  try {
    const auto serials = sim::SerialNumbers(*options);
    for (int i = 0; i < options->count; ++i) {
      sim::InstrumentConfig config = options->instrument;
      config.serial_number = serials[static_cast<std::size_t>(i)];
      // The first options->running instruments start with a batch: with 2, i = 0 and 1 do. Relay
      // units below keep the configured default.
      config.batch_running = i < options->running;
      sim::PtyOptions pty{.paced = options->paced,
                          .register_port = options->register_ports,
                          .ports_dir = options->ports_dir,
                          .index = i + 1,
                          .log = log};
      instruments.push_back(std::make_unique<sim::PtyInstrument>(std::move(config), pty));
      const auto& inst = *instruments.back();
      const std::string link = inst.LinkPath().empty() ? "-" : inst.LinkPath().string();
      std::printf("#%d serial %s device %s link %s\n", inst.Index(), serials[static_cast<std::size_t>(i)].c_str(),
                  inst.DevicePath().c_str(), link.c_str());
    }
    if (options->relay.count > 0) {
      const sim::RelayProgramOptions& r = options->relay;
      for (int i = 0; i < r.count; ++i) {
        // Units continue the numbering and the serial list of the pseudo-terminal instruments:
        // with a count of 2 and two units, they become #3 and #4 and use serials[2] and
        // serials[3].
        const int index = options->count + i + 1;
        sim::InstrumentConfig config = options->instrument;
        config.serial_number = serials[static_cast<std::size_t>(index - 1)];
        sim::RelayOptions relay{.net_port = r.net_port,
                                .paced = options->paced,
                                .index = index,
                                .log = log,
                                .faults = {.no_keep_alive = r.no_keep_alive,
                                           .hang_up_after = r.hang_up_after,
                                           .garbage = r.garbage}};
        // The configuration is passed without a move because its serial number is printed on the
        // next line.
        units.push_back(std::make_unique<sim::RelayUnit>(config, relay));
        std::printf("#%d serial %s relay udp %u\n", index, config.serial_number.c_str(), unsigned{r.net_port});
      }
      // The callback holds a reference to units and walks it on each greeting, so the listener is
      // made only once the vector is complete, and the vector must not change while the listener
      // lives.
      listener = std::make_unique<sim::GreetingListener>(r.net_port, r.interface, [&units](const in_addr& tool) {
        for (auto& unit : units) unit->Greeted(tool);
      });
      // A failed join is only a warning: the listener stays up for greetings sent straight to this
      // host.
      if (!listener->MulticastJoined())
        std::fprintf(stderr, "kessor-sim: cannot join %s on %s (%s); only greetings sent to this host are heard\n",
                     sim::kGreetingGroup, r.interface.c_str(), std::strerror(listener->MulticastJoinError()));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kessor-sim: %s\n", e.what());
    return 1;  // the destructors remove any link already made
  }
  // Redirected stdout is fully buffered; without the flush, a program waiting for the instrument
  // lines would not see them until exit.
  std::fflush(stdout);

  signalfd_siginfo info{};
  // Blocks until a stop signal is queued. An interrupted read is tried again; any other result
  // goes on to the shutdown.
  while (read(signal_fd, &info, sizeof info) < 0 && errno == EINTR) {
  }
  // The listener goes first because its callback uses the units.
  listener.reset();
  units.clear();
  instruments.clear();  // stops each one and removes its link
  close(signal_fd);
  return 0;
}

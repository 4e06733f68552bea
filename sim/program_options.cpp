/*
 * Turns the command line into a ProgramOptions value and works out the serial numbers for it.
 * ParseProgramOptions lets getopt_long split the arguments and passes each option to ApplyOption,
 * which checks the value with the small parsers and stores it; conditions that span several
 * options are checked after the last one. The first problem ends parsing with a message in error
 * and no options. SerialNumbers expects the finished options, since it needs the final counts of
 * instruments and relay units.
 */
#include "sim/program_options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <sstream>

namespace sim {

const char kHelpText[] =
    R"(Usage: kessor-sim [OPTION]...
Simulated Kessor flow-rate instruments on pseudo-terminals. Each one is
registered as a link to its /dev/pts device in the simulated-port folder
($XDG_RUNTIME_DIR/kessor-usb/ports, or /tmp/kessor-usb-<uid>/ports), where
the tool finds it. Prints one line per instrument, then runs until SIGINT or
SIGTERM and removes its links.

Instruments
  --count N               number of instruments on pseudo-terminals
                          (default 1; 0 with --relay)
  --serial S              serial number, at most 8 characters; repeat the
                          option or give a comma list (default 10000001,
                          10000002, ...)
  --running N             the first N of them start with a batch running
                          (with --set K=QUANTITY it lasts longer)
  --paced                 bytes take their real time at 115200 baud
  --log FILE              write every frame and reply to FILE, one line each:
                          <ms> #<instrument> rx|tx <hex bytes>
  --ports-dir DIR         register links in DIR instead
  --no-register           do not register links

Behaviour
  --present CODES         only these parameter codes are present
                          (default all: 2N3GHIKJLM78456:=;>DC?@ABF)
  --absent CODES          these parameter codes are absent
  --set CODE=VALUE        initial value of a parameter, e.g. --set K=250
                          --set H=0; repeatable
  --end-with-p            the settings stream ends with 0x14 'P' '0'
  --no-rate               leave the rate out of the reading stream
  --no-total              leave the total count out of the reading stream
  --lock N|invalid        reply digit to the lock query (default 0; 0 reads
                          1 while a batch runs; 6..9 are out of range);
                          invalid: the reply starts with a wrong byte
  --frequency HZ          simulated input frequency (default 50)
  --restart-after S       a batch that reached End starts again S seconds
                          after a reading first showed End, as an operator
                          would, so that batches keep coming

Faults (BYTE is a frame's lead byte: 0x27, 39 or a single character)
  --no-reply[=BYTE]       frames (all, or those led by BYTE) get no reply
                          and are not acted on
  --no-reply-frames N     only the next N such frames (implies --no-reply)
  --wrong-first-byte[=BYTE]
                          replies start with a wrong byte
  --refuse CODE           writes of parameter CODE are answered with 0x15
  --delay MS              every reply waits MS milliseconds
  --stall-after N         fall silent after N bytes of a settings or
                          reading stream (the port stays open)
  --hangup-after N        close the pseudo-terminal after N bytes of a
                          stream (the link is removed)
  --garbage KIND[:I]      replace record I (default 0) of a stream:
                          settings (code 'Z'), value (wrong code in a value
                          reply), readings (record led by 'x')
  --flood N               answer the first frame with N junk bytes before
                          its reply

Relay units (instruments behind simulated Wavix Wi-Fi relay units; each
listens for the tool's UDP greeting "WXhello", connects back by TCP to the
greeting's sender at the port after it, carries frames to its instrument and
answers the keep-alive byte 0xBD itself; one line each:
"#<instrument> serial <serial> relay udp <port>")
  --relay N               N relay units besides the --count instruments
                          (serial numbers follow theirs)
  --net-port P            UDP port of the greeting (default 50111; the
                          units connect to P+1)
  --relay-interface ADDR  interface that joins the greeting group 224.1.2.51
                          (default 127.0.0.1)
  --relay-no-keepalive    leave keep-alives unanswered
  --relay-hangup-after N  close each connection once N bytes have gone to
                          the tool and more are due
  --relay-garbage         answer the first frame of each connection with
                          junk bytes before the instrument's reply

  --help                  show this text
)";

namespace {

// Values start at 256, above every character code, so no option can be mistaken for the '?' that
// getopt_long returns on an error.
enum Option {
  kCount = 256, kSerial, kRunning, kPaced, kLog, kPortsDir, kNoRegister, kPresent, kAbsent, kSet, kEndWithP, kNoRate,
  kNoTotal, kLock, kFrequency, kNoReply, kNoReplyFrames, kWrongFirstByte, kRefuse, kDelay, kStallAfter,
  kHangupAfter, kGarbage, kFlood, kRelay, kNetPort, kRelayInterface, kRelayNoKeepAlive, kRelayHangupAfter,
  kRelayGarbage, kRestartAfter, kHelp,
};

// An optional_argument is taken only in the form --no-reply=0x27. Written as two words, the 0x27
// is left over and ends parsing as an unexpected argument. The all-zero last entry marks the end
// of the table for getopt_long.
constexpr option kLongOptions[] = {
    {"count", required_argument, nullptr, kCount},
    {"serial", required_argument, nullptr, kSerial},
    {"running", required_argument, nullptr, kRunning},
    {"paced", no_argument, nullptr, kPaced},
    {"log", required_argument, nullptr, kLog},
    {"ports-dir", required_argument, nullptr, kPortsDir},
    {"no-register", no_argument, nullptr, kNoRegister},
    {"present", required_argument, nullptr, kPresent},
    {"absent", required_argument, nullptr, kAbsent},
    {"set", required_argument, nullptr, kSet},
    {"end-with-p", no_argument, nullptr, kEndWithP},
    {"no-rate", no_argument, nullptr, kNoRate},
    {"no-total", no_argument, nullptr, kNoTotal},
    {"lock", required_argument, nullptr, kLock},
    {"frequency", required_argument, nullptr, kFrequency},
    {"restart-after", required_argument, nullptr, kRestartAfter},
    {"no-reply", optional_argument, nullptr, kNoReply},
    {"no-reply-frames", required_argument, nullptr, kNoReplyFrames},
    {"wrong-first-byte", optional_argument, nullptr, kWrongFirstByte},
    {"refuse", required_argument, nullptr, kRefuse},
    {"delay", required_argument, nullptr, kDelay},
    {"stall-after", required_argument, nullptr, kStallAfter},
    {"hangup-after", required_argument, nullptr, kHangupAfter},
    {"garbage", required_argument, nullptr, kGarbage},
    {"flood", required_argument, nullptr, kFlood},
    {"relay", required_argument, nullptr, kRelay},
    {"net-port", required_argument, nullptr, kNetPort},
    {"relay-interface", required_argument, nullptr, kRelayInterface},
    {"relay-no-keepalive", no_argument, nullptr, kRelayNoKeepAlive},
    {"relay-hangup-after", required_argument, nullptr, kRelayHangupAfter},
    {"relay-garbage", no_argument, nullptr, kRelayGarbage},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// The whole text has to be one number that fits T. "12" passes; "12x", " 12", "+12" and an empty
// text fail, and so does a minus sign for an unsigned T. The base has no effect on floating-point
// types.
template <typename T>
bool ParseNumber(std::string_view text, T& out, int base = 10) {
  if (text.empty()) return false;
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<T>)
    r = std::from_chars(text.data(), text.data() + text.size(), out);
  else
    r = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParseCount(std::string_view text, std::size_t& out) { return ParseNumber(text, out); }

// 0x27, 39 or a single character.
bool ParseByte(std::string_view text, std::uint8_t& out) {
  unsigned value = 0;
  // A lone digit is read as a number, so "5" means byte 5 and not the character '5'; any other
  // single character stands for its own code.
  if (text.size() == 1 && (text[0] < '0' || text[0] > '9')) {
    out = static_cast<std::uint8_t>(text[0]);
    return true;
  }
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  // Parsed into an unsigned, which is wider than a byte, so that 300 is read in full and then
  // refused by the range check. "0x27" and "39" give the same byte.
  if (!ParseNumber(hex ? text.substr(2) : text, value, hex ? 16 : 10) || value > 0xFF) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

// An empty list is valid: an instrument may have no parameters present.
bool ValidCodes(std::string_view codes) {
  for (char c : codes)
    if (FindParameter(c) == nullptr) return false;
  return true;
}

bool ParseGarbage(std::string_view text, Faults& f) {
  const auto colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  // The index is optional: "value:2" sets it to 2, while "value" leaves it as it was. A colon with
  // nothing after it fails, because an empty text is not a number.
  if (colon != std::string_view::npos && !ParseCount(text.substr(colon + 1), f.garbage_index)) return false;
  if (kind == "settings") f.garbage = Garbage::kSettings;
  else if (kind == "value") f.garbage = Garbage::kValue;
  else if (kind == "readings") f.garbage = Garbage::kReadings;
  else return false;
  return true;
}

// Stores one option in o and returns false when its value does not suit. Fields may already have
// changed by then, so the caller must discard o on failure. Options apply in the order given: for
// most single values a later one replaces an earlier one, while --serial and --set add to their
// lists.
bool ApplyOption(int opt, std::string_view arg, ProgramOptions& o, bool& count_given) {
  InstrumentConfig& c = o.instrument;
  Faults& f = c.faults;
  std::size_t n = 0;
  std::uint8_t byte = 0;
  switch (opt) {
    case kCount:
      count_given = true;
      // Zero passes here, since it is valid together with relay units; ParseProgramOptions checks
      // the sum once both counts are known.
      return ParseNumber(arg, o.count) && o.count >= 0;
    case kSerial: {
      std::stringstream list{std::string(arg)};
      // Each use of the option adds to the list: "A,B" followed by "C" gives three serial numbers.
      // An empty item, as in "A,,B", is refused.
      for (std::string s; std::getline(list, s, ',');) {
        if (s.empty() || s.size() > wire::kSerialMaxLength) return false;
        o.serials.push_back(s);
      }
      return true;
    }
    case kRunning: return ParseNumber(arg, o.running) && o.running >= 0;
    case kPaced: o.paced = true; return true;
    case kLog: o.log_file = arg; return true;
    case kPortsDir: o.ports_dir = arg; return true;
    case kNoRegister: o.register_ports = false; return true;
    case kPresent: c.present_codes = arg; return ValidCodes(arg);
    case kAbsent:
      // Removes codes from the list as it stands now, whereas --present replaces the whole list.
      // To combine the two, --present has to come first.
      std::erase_if(c.present_codes, [&](char code) { return arg.find(code) != std::string_view::npos; });
      return ValidCodes(arg);
    case kSet: {
      // The shortest valid form has three characters: a code, the equals sign and one character of
      // value, as in H=0.
      if (arg.size() < 3 || arg[1] != '=') return false;
      // The value is tried on a throwaway store, so that a bad one is reported with its option
      // name instead of surfacing as an exception when an instrument is built.
      if (!SettingsStore().SetFromText(arg[0], arg.substr(2))) return false;
      c.settings.emplace_back(arg[0], std::string(arg.substr(2)));
      return true;
    }
    case kEndWithP: c.end_with_p = true; return true;
    case kNoRate: c.rate_reading = false; return true;
    case kNoTotal: c.total_reading = false; return true;
    case kLock:
      // The assignment is also the result, true. The reply digit keeps its own setting, so
      // "invalid" and a number can be combined by giving --lock twice.
      if (arg == "invalid") return c.lock_bad_lead = true;
      return ParseNumber(arg, c.lock_state) && c.lock_state >= 0 && c.lock_state <= 9;
    case kFrequency: return ParseNumber(arg, c.frequency_hz) && c.frequency_hz >= 0;
    case kRestartAfter: {
      double seconds = 0;
      // Written as a negation so that NaN is refused too: every ordered comparison with NaN is
      // false.
      if (!ParseNumber(arg, seconds) || !(seconds >= 0)) return false;
      c.restart_after_s = seconds;
      return true;
    }
    case kNoReply:
      f.no_reply = true;
      // Without a value the fault covers all frames, so no_reply_command is not set.
      if (arg.empty()) return true;
      if (!ParseByte(arg, byte)) return false;
      f.no_reply_command = byte;
      return true;
    case kNoReplyFrames: {
      int frames = 0;
      if (!ParseNumber(arg, frames) || frames <= 0) return false;
      // Turns the fault on by itself; a lead byte given with --no-reply still applies, in either
      // order.
      f.no_reply = true;
      f.no_reply_frames = frames;
      return true;
    }
    case kWrongFirstByte:
      f.wrong_first_byte = true;
      if (arg.empty()) return true;
      if (!ParseByte(arg, byte)) return false;
      f.wrong_first_byte_command = byte;
      return true;
    case kRefuse:
      if (arg.size() != 1 || FindParameter(arg[0]) == nullptr) return false;
      f.refused_code = arg[0];
      return true;
    case kDelay:
      if (!ParseCount(arg, n)) return false;
      f.reply_delay = std::chrono::milliseconds(n);
      return true;
    // The comma expression stores n only after a successful parse and then yields true, so a limit
    // of 0 is accepted as well.
    case kStallAfter: return ParseCount(arg, n) && (f.stall_after = n, true);
    case kHangupAfter: return ParseCount(arg, n) && (f.hangup_after = n, true);
    case kGarbage: return ParseGarbage(arg, f);
    case kFlood: return ParseCount(arg, f.flood_bytes);
    case kRelay: return ParseNumber(arg, o.relay.count) && o.relay.count >= 0;
    case kNetPort: return ParseNumber(arg, o.relay.net_port);
    case kRelayInterface: {
      in_addr address{};
      o.relay.interface = arg;
      // Only a dotted IPv4 address passes; an interface name such as eth0 is refused. The parsed
      // address is dropped and the text is kept.
      return ::inet_pton(AF_INET, o.relay.interface.c_str(), &address) == 1;
    }
    case kRelayNoKeepAlive: o.relay.no_keep_alive = true; return true;
    case kRelayHangupAfter: return ParseCount(arg, n) && (o.relay.hang_up_after = n, true);
    case kRelayGarbage: o.relay.garbage = true; return true;
    case kHelp: o.help = true; return true;
    default: return false;
  }
}

}  // namespace

std::optional<ProgramOptions> ParseProgramOptions(int argc, char** argv, std::string& error) {
  ProgramOptions o;
  bool count_given = false;
  // getopt keeps its position in globals: resetting optind lets this function be called again in
  // one process. With opterr at 0 getopt prints nothing itself, leaving the message to the caller
  // through error.
  optind = 1;
  opterr = 0;
  for (;;) {
    int index = -1;
    const int opt = ::getopt_long(argc, argv, "", kLongOptions, &index);
    if (opt == -1) break;
    if (opt == '?') {
      error = std::string("unknown option or missing value: ") + argv[optind - 1];
      return std::nullopt;
    }
    // optarg is null for an option without a value, and a string_view must not be built from a
    // null pointer.
    const std::string_view arg = optarg != nullptr ? optarg : "";
    if (!ApplyOption(opt, arg, o, count_given)) {
      // index is valid here: the short option string is empty, so whatever reaches this point
      // matched an entry of kLongOptions.
      error = std::string("bad value for --") + kLongOptions[index].name + ": " + std::string(arg);
      return std::nullopt;
    }
  }
  // getopt_long moves plain arguments behind the options, so a stray word is found here wherever
  // it stood on the command line.
  if (optind < argc) {
    error = std::string("unexpected argument: ") + argv[optind];
    return std::nullopt;
  }
  if (!count_given)
    o.count = std::max<int>(1, static_cast<int>(o.serials.size()) - o.relay.count);
  // Compared only after the count is final, so --running may come before --count on the command
  // line.
  if (o.running > o.count) {
    error = "--running " + std::to_string(o.running) + " needs as many instruments (--count)";
    return std::nullopt;
  }
  if (o.count + o.relay.count == 0) {
    error = "no instruments: --count 0 needs --relay N";
    return std::nullopt;
  }
  return o;
}

// Returns exactly one serial number per instrument, pseudo-terminals first and relay units after
// them. Given numbers are used in order and surplus ones are dropped; the rest count up from the
// last given one. With "500" given and three instruments, the result is 500, 501, 502.
std::vector<std::string> SerialNumbers(const ProgramOptions& options) {
  std::vector<std::string> serials(options.serials.begin(), options.serials.end());
  const int total = options.count + options.relay.count;
  if (static_cast<int>(serials.size()) > total) serials.resize(static_cast<std::size_t>(total));
  std::uint64_t next = 10000001;
  if (!serials.empty()) {
    std::uint64_t last = 0;
    // A last serial number that is not purely a number, such as "AB1", cannot be counted on from,
    // so the generated ones then start at the default 10000001.
    if (ParseNumber(std::string_view(serials.back()), last)) next = last + 1;
  }
  while (static_cast<int>(serials.size()) < total) serials.push_back(std::to_string(next++));
  return serials;
}

}  // namespace sim

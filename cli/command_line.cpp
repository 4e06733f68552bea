#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

#include "cli/ha_discovery.h"
#include "cli/serve_config.h"
#include "kessor_version.h"

namespace {

constexpr int kMinIntervalMs = 10;
// Relay units are greeted once a second; a minute covers any sensible wait.
constexpr double kMaxWaitSeconds = 60;
constexpr double kMsPerSecond = 1000;

// Each subcommand, in the order a technician meets them: its positional
// arguments (fewest, most), its syntax with every option it takes, and
// what the help adds to it.
struct Syntax {
  const char* command;
  int fewest;
  int most;
  const char* usage;
  const char* note;
};

const Syntax kCommands[] = {
    {"list", 0, 0, "list [--json] [--wait SECONDS]", ""},
    {"names", 0, 0, "names [--forget SERIAL]", "the name records: serial number and friendly name; --forget removes one"},
    {"watch", 0, 1,
     "watch [INSTRUMENT] [--interval MS] [--count N] [--csv FILE] [--json] "
     "[--mqtt mqtt[s]://[USER@]HOST[:PORT]/PREFIX] [--cafile FILE] [--cert FILE] [--key FILE] "
     "[--password-file FILE] [--wait SECONDS]",
     ""},
    {"serve", 0, 0,
     "serve --mqtt mqtt[s]://[USER@]HOST[:PORT]/PREFIX [--interval MS] [--no-discovery] "
     "[--discovery-prefix PREFIX] [--allow-commands] [--cafile FILE] [--cert FILE] [--key FILE] "
     "[--password-file FILE] [--verbose] | serve --config FILE [--verbose]",
     "every instrument to the broker until stopped, nothing lost"},
    {"backup", 0, 1, "backup [INSTRUMENT] [-o FILE] [--json] [--wait SECONDS]", ""},
    {"diff", 2, 2, "diff A B [--json] [--wait SECONDS]", "each an instrument or a backup file"},
    {"restore", 1, 2, "restore FILE [INSTRUMENT] [--yes] [--force] [--wait SECONDS]", ""},
    {"batch", 1, 2, "batch start|stop|reset [INSTRUMENT] [--wait SECONDS]", ""},
    {"target", 1, 2, "target VALUE [INSTRUMENT] [--wait SECONDS]", ""},
    {"batches", 0, 1, "batches [INSTRUMENT] [--since DATE] [--until DATE] [--csv] [--json]",
     "the completed batches kept in Batches.db, newest first"},
    {"doctor", 0, 0, "doctor [--wait SECONDS]", "what keeps this user from the instruments, with the remedy"},
};

// The command's line of the help and of its usage error.
std::string UsageLine(const Syntax& syntax) {
  return *syntax.note ? std::string(syntax.usage) + "   (" + syntax.note + ")" : syntax.usage;
}

std::string Summary() {
  std::string text =
      "Kessor instruments on USB serial ports from the command line.\n"
      "INSTRUMENT is a friendly name, a serial number or a port; with one instrument attached it may be left out.\n"
      "Commands:\n";
  for (const Syntax& syntax : kCommands) text += "  " + UsageLine(syntax) + "\n";
  return text + "Exit status: 0 success, 1 difference or refusal, 2 usage error, 3 no instrument or I/O failure.";
}

Failure Usage(const std::string& what) { return {kExitUsage, what + " (see kessor-cli --help)"}; }

// "-5", "-0.5", "-.5": a value, never one of the options.
bool IsNegativeNumber(const QString& argument) {
  return argument.size() > 1 && argument[0] == '-' &&
         (argument[1].isDigit() || (argument.size() > 2 && argument[1] == '.' && argument[2].isDigit()));
}

// The options, each with the value it takes, in front of "--" and the
// positional arguments behind it, each group in its order: a negative
// number (target -5) is then a positional argument, not an unknown option.
QStringList OptionsFirst(const QStringList& arguments, const QList<QCommandLineOption>& options) {
  QStringList valued;  // "-o", "--output", "--csv", ...: the next argument is the value
  for (const QCommandLineOption& option : options) {
    if (option.valueName().isEmpty()) continue;
    for (const QString& name : option.names()) valued << (name.size() == 1 ? "-" : "--") + name;
  }
  QStringList front{arguments.value(0)};
  QStringList back;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == "--") {
      back += arguments.mid(i + 1);
      break;
    }
    if (argument.size() < 2 || argument[0] != '-' || IsNegativeNumber(argument)) {
      back << argument;
      continue;
    }
    front << argument;
    if (!valued.contains(argument)) continue;
    // A value option at the end: the parser says its value is missing.
    if (i + 1 == arguments.size()) return arguments;
    front << arguments[++i];
  }
  return front + QStringList{"--"} + back;
}

// batches --csv is a choice of output, not watch's --csv FILE: taken out
// before the parser sees it.
bool TakeBatchesCsv(QStringList& arguments) {
  const auto command = std::find_if(arguments.begin() + std::min<qsizetype>(1, arguments.size()), arguments.end(),
                                    [](const QString& a) { return !a.startsWith('-'); });
  if (command == arguments.end() || *command != "batches") return false;
  return arguments.removeAll("--csv") > 0;
}

// A day ("2026-12-01") or a moment ("2026-12-01T06:30", seconds optional,
// a space for the T), in local time. A day given as --until counts whole:
// the records up to its end.
std::optional<std::chrono::system_clock::time_point> ReadDate(const QString& text, bool untilEnd) {
  QDateTime when;
  if (QDate day = QDate::fromString(text, Qt::ISODate); day.isValid() && text.size() == 10) {
    when = untilEnd ? day.addDays(1).startOfDay() : day.startOfDay();
  } else {
    QString moment = text;
    if (moment.size() > 10 && moment[10] == ' ') moment[10] = 'T';
    when = QDateTime::fromString(moment, Qt::ISODate);  // local time unless it names an offset
  }
  if (!when.isValid()) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
}

bool ReadCount(const QString& text, int fewest, int& out) {
  bool ok = false;
  int value = text.toInt(&ok);
  if (!ok || value < fewest) return false;
  out = value;
  return true;
}

}  // namespace

ParseResult ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromStdString(Summary()));
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  QCommandLineOption help({"h", "help"}, "Show this help.");
  QCommandLineOption version("version", "Show the version.");
  QCommandLineOption json("json", "Print the data as JSON (list, backup, diff; watch: one object per line, CSV only with --csv).");
  QCommandLineOption interval("interval", "Milliseconds between readings (watch; default 1000).", "MS");
  QCommandLineOption count("count", "Readings to take, then end (watch; default: until Ctrl+C).", "N");
  QCommandLineOption csv("csv", "Write the readings to this file instead of standard output (watch).", "FILE");
  QCommandLineOption output({"o", "output"}, "Write the backup to this file (backup).", "FILE");
  QCommandLineOption yes("yes", "Write without asking (restore).");
  QCommandLineOption force("force", "Write a backup of another serial number (restore).");
  QCommandLineOption mqtt("mqtt", "Publish the readings to this MQTT broker and topic prefix (watch).", "URL");
  QCommandLineOption cafile("cafile", "Trust only the CAs in this file for mqtts:// (default: the system's).", "FILE");
  QCommandLineOption cert("cert", "Log in to an mqtts:// broker with this client certificate (with --key).", "FILE");
  QCommandLineOption key("key", "The private key of the --cert certificate, not encrypted.", "FILE");
  QCommandLineOption passwordFile("password-file",
                                  QString("The broker password of the URL's user: the first line of this file, "
                                          "which only its owner may read (else from %1).")
                                      .arg(QString::fromLatin1(kMqttPasswordVariable)),
                                  "FILE");
  QCommandLineOption wait("wait",
                          "Seconds to let relay units call back before the scan (with network access on: "
                          "3 for list and doctor; other commands wait only for an instrument on no USB port, "
                          "or when none is named).",
                          "SECONDS");
  QCommandLineOption config("config", "Take serve's settings from this file (serve; e.g. /etc/kessor-usb/serve.conf).",
                            "FILE");
  QCommandLineOption noDiscovery("no-discovery", "Send no Home Assistant discovery messages (serve).");
  QCommandLineOption discoveryPrefix("discovery-prefix", "Home Assistant's discovery topic (serve; default homeassistant).",
                                     "PREFIX");
  QCommandLineOption allowCommands("allow-commands",
                                   "Take batch start, stop, reset and target from the broker (serve): anyone who may "
                                   "publish there can then run batches.");
  QCommandLineOption verbose("verbose", "Log every detail, not only the events (serve).");
  QCommandLineOption forget("forget", "Remove the name record of this serial number (names).", "SERIAL");
  QCommandLineOption since("since", "Only batches that ended on or after this day or moment, local time (batches).",
                           "DATE");
  QCommandLineOption until("until", "Only batches that ended before the end of this day, or before this moment "
                           "(batches).", "DATE");
  const QList<QCommandLineOption> options = {help, version, json,   interval, count, csv,          output, wait,
                                             mqtt, cafile,  cert,   key,      yes,   passwordFile, force,  forget,
                                             config, noDiscovery, discoveryPrefix, allowCommands, verbose,
                                             since, until};
  parser.addOptions(options);
  parser.addPositionalArgument("command",
                               "list, names, watch, serve, backup, diff, restore, batch, target, batches or doctor.");

  ParseResult result;
  QStringList given = arguments;
  const bool batchesCsv = TakeBatchesCsv(given);
  if (!parser.parse(OptionsFirst(given, options))) {
    result.failure = Usage(parser.errorText().toStdString());
    return result;
  }
  if (parser.isSet(help)) {
    result.help = parser.helpText().toStdString();
    return result;
  }
  if (parser.isSet(version)) {
    result.help = std::string("kessor-cli ") + kProgramVersion + "\n";
    return result;
  }
  QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) {
    result.failure = Usage("no command given");
    return result;
  }
  CommandLine line;
  line.command = positional.takeFirst().toStdString();
  auto syntax = std::find_if(std::begin(kCommands), std::end(kCommands),
                             [&](const Syntax& s) { return line.command == s.command; });
  if (syntax == std::end(kCommands)) {
    result.failure = Usage("unknown command \"" + line.command + "\"");
    return result;
  }
  const Syntax& s = *syntax;
  if (positional.size() < s.fewest || positional.size() > s.most) {
    result.failure = Usage("usage: kessor-cli " + UsageLine(s));
    return result;
  }
  for (const QString& a : positional) line.arguments.push_back(a.toStdString());

  // Options that do not belong to the command are mistakes, not ignored.
  auto misplaced = [&](const QCommandLineOption& option, std::initializer_list<const char*> owners) {
    if (!parser.isSet(option)) return false;
    for (const char* owner : owners)
      if (line.command == owner) return false;
    result.failure = Usage("--" + option.names().last().toStdString() + " does not apply to " + line.command);
    return true;
  };
  if (misplaced(json, {"list", "backup", "diff", "watch", "batches"}) || misplaced(since, {"batches"}) ||
      misplaced(until, {"batches"}) || misplaced(interval, {"watch", "serve"}) ||
      misplaced(count, {"watch"}) || misplaced(csv, {"watch"}) || misplaced(output, {"backup"}) ||
      misplaced(mqtt, {"watch", "serve"}) || misplaced(cafile, {"watch", "serve"}) ||
      misplaced(cert, {"watch", "serve"}) || misplaced(key, {"watch", "serve"}) ||
      misplaced(passwordFile, {"watch", "serve"})) {
    return result;
  }
  if (misplaced(config, {"serve"}) || misplaced(noDiscovery, {"serve"}) || misplaced(discoveryPrefix, {"serve"}) ||
      misplaced(allowCommands, {"serve"}) || misplaced(verbose, {"serve"})) {
    return result;
  }
  if (line.command == "serve") {
    // The file holds every setting, so that the unit's command line never
    // differs from what its operator reads there.
    const bool others = parser.isSet(mqtt) || parser.isSet(interval) || parser.isSet(noDiscovery) ||
                        parser.isSet(discoveryPrefix) || parser.isSet(allowCommands) || parser.isSet(cafile) ||
                        parser.isSet(cert) || parser.isSet(key) || parser.isSet(passwordFile);
    if (parser.isSet(config) && others) {
      result.failure = Usage("serve takes its settings from --config FILE or from options, not both");
      return result;
    }
    if (!parser.isSet(config) && !parser.isSet(mqtt)) {
      result.failure = Usage("serve needs --mqtt URL or --config FILE");
      return result;
    }
    line.configFile = parser.value(config).toStdString();
    line.discovery = !parser.isSet(noDiscovery);
    line.discoveryPrefix = parser.value(discoveryPrefix).toStdString();
    if (std::string problem = DiscoveryPrefixProblem(line.discoveryPrefix);
        parser.isSet(discoveryPrefix) && !problem.empty()) {
      result.failure = Usage("--discovery-prefix: " + problem);
      return result;
    }
    line.allowCommands = parser.isSet(allowCommands);
    line.verbose = parser.isSet(verbose);
  }
  if (misplaced(yes, {"restore"}) || misplaced(force, {"restore"}) || misplaced(forget, {"names"}) ||
      misplaced(wait, {"list", "watch", "backup", "diff", "restore", "batch", "target", "doctor"})) {
    return result;
  }
  if (parser.isSet(forget)) line.forget = parser.value(forget).toStdString();
  line.json = parser.isSet(json);
  line.yes = parser.isSet(yes);
  line.force = parser.isSet(force);
  const int fewestMs = line.command == "serve" ? kServeIntervalMinMs : kMinIntervalMs;
  if (parser.isSet(interval) && (!ReadCount(parser.value(interval), fewestMs, line.intervalMs) ||
                                 (line.command == "serve" && line.intervalMs > kServeIntervalMaxMs))) {
    result.failure = Usage("--interval takes a number of milliseconds, at least " + std::to_string(fewestMs));
    return result;
  }
  if (parser.isSet(count) && !ReadCount(parser.value(count), 1, line.count)) {
    result.failure = Usage("--count takes a whole number, at least 1");
    return result;
  }
  if (parser.isSet(wait)) {
    bool ok = false;
    const double seconds = parser.value(wait).toDouble(&ok);  // C locale whatever the user's
    if (!ok || !(seconds >= 0 && seconds <= kMaxWaitSeconds)) {
      result.failure = Usage("--wait takes a number of seconds from 0 to " +
                             std::to_string(static_cast<int>(kMaxWaitSeconds)));
      return result;
    }
    line.relayWaitMs = static_cast<int>(std::lround(seconds * kMsPerSecond));
  }
  const MqttAccessOptions access{parser.value(cafile).toStdString(), parser.value(cert).toStdString(),
                                 parser.value(key).toStdString(), parser.value(passwordFile).toStdString()};
  if (parser.isSet(mqtt)) {
    std::string problem;
    line.mqtt = ParseMqttUrl(parser.value(mqtt), line.mqttAccess, problem);
    if (!line.mqtt || !ReadMqttAccess(access, line.mqttAccess, problem)) {
      result.failure = Usage(problem);
      return result;
    }
  } else if (parser.isSet(cafile) || parser.isSet(cert) || parser.isSet(key) || parser.isSet(passwordFile)) {
    result.failure = Usage("--cafile, --cert, --key and --password-file are for the broker of --mqtt");
    return result;
  }
  line.csvFile = parser.value(csv).toStdString();
  if (line.command == "batches") {
    line.csvOut = batchesCsv;
    if (line.csvOut && line.json) {
      result.failure = Usage("batches prints --csv or --json, not both");
      return result;
    }
    for (auto [option, into, untilEnd] : {std::tuple{&since, &line.since, false}, std::tuple{&until, &line.until, true}}) {
      if (!parser.isSet(*option)) continue;
      *into = ReadDate(parser.value(*option), untilEnd);
      if (!*into) {
        result.failure = Usage("--" + option->names().first().toStdString() +
                               " takes a day (2026-12-01) or a moment (2026-12-01T06:30) in local time");
        return result;
      }
    }
  }
  line.outputFile = parser.value(output).toStdString();
  if (line.command == "batch") {
    const std::string& action = line.arguments.front();
    if (action != "start" && action != "stop" && action != "reset") {
      result.failure = Usage("batch takes start, stop or reset, not \"" + action + "\"");
      return result;
    }
  }
  result.line = line;
  return result;
}

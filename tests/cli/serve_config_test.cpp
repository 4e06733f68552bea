// The service's configuration file: what each line sets, what is refused
// and with which line named, and the example the package installs.
#include "cli/serve_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr char kBroker[] = "mqtt = mqtt://localhost/plant\n";

std::string AllProblems(const ServeConfig& config) {
  std::string all;
  for (const std::string& problem : config.problems) all += problem + "\n";
  return all;
}

TEST(ServeConfig, TheInstalledExampleIsValid) {
  const ServeConfig config = ReadServeConfig(KESSOR_SERVE_CONF_EXAMPLE);
  EXPECT_EQ(AllProblems(config), "");
  EXPECT_EQ(config.mqtt, "mqtt://localhost:1883/kessor");
  EXPECT_GT(config.mqttLine, 0);
  EXPECT_EQ(config.intervalMs, 1000);
  EXPECT_TRUE(config.discovery);
  EXPECT_FALSE(config.allowCommands);
}

TEST(ServeConfig, EverySettingIsTaken) {
  const ServeConfig config = ParseServeConfig(
      "# the plant's broker\n"
      "\n"
      "  mqtt=mqtts://kessor@broker.example:8883/plant/hall-2   # TLS\r\n"
      "interval = 250\n"
      "cafile = /etc/kessor-usb/ca#2.pem # a '#' inside a path stays\n"
      "password-file\t=\t/etc/kessor-usb/mqtt-password\n"
      "discovery = yes\n"
      "discovery-prefix = ha/plant\n"
      "allow-commands = yes");
  EXPECT_EQ(AllProblems(config), "");
  EXPECT_EQ(config.mqtt, "mqtts://kessor@broker.example:8883/plant/hall-2");
  EXPECT_EQ(config.mqttLine, 3);
  EXPECT_EQ(config.intervalMs, 250);
  EXPECT_EQ(config.caFile, "/etc/kessor-usb/ca#2.pem");
  EXPECT_EQ(config.passwordFile, "/etc/kessor-usb/mqtt-password");
  EXPECT_TRUE(config.discovery);
  EXPECT_EQ(config.discoveryPrefix, "ha/plant");
  EXPECT_TRUE(config.allowCommands);
}

TEST(ServeConfig, EachWrongLineIsNamedAndChangesNothing) {
  struct Case {
    std::string lines;  // after the broker on line 1
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"colour = blue", "line 2: unknown setting \"colour\"; the settings are mqtt, interval,"},
      {"Interval = 500", "line 2: unknown setting \"Interval\""},
      {"interval", "line 2: not a \"key = value\" line"},
      {"= 500", "line 2: not a \"key = value\" line"},
      {"interval =", "line 2: a value must follow \"interval =\""},
      {"interval = 99", "line 2: interval takes milliseconds, 100 to 3600000"},
      {"interval = 3600001", "line 2: interval takes milliseconds"},
      {"interval = 99999999999999", "line 2: interval takes milliseconds"},
      {"interval = -500", "line 2: interval takes milliseconds"},
      {"interval = 1e3", "line 2: interval takes milliseconds"},
      {"interval = 500 ms", "line 2: interval takes milliseconds"},
      {"discovery = true", "line 2: discovery takes yes or no (\"discovery = true\")"},
      {"allow-commands = YES", "line 2: allow-commands takes yes or no"},
      {"cafile = certs/ca.pem", "line 2: cafile takes an absolute path"},
      {"password-file = mqtt-password", "line 2: password-file takes an absolute path"},
      {"discovery-prefix = home/+", "line 2: discovery-prefix takes topic levels"},
      {"discovery-prefix = /ha", "line 2: discovery-prefix takes topic levels"},
      {"discovery-prefix = ha//x", "line 2: discovery-prefix takes topic levels"},
      {"interval = 500\x01", "line 2: holds characters that are not plain text"},
      {"interval = 500\xc3\xa9", "line 2: holds characters that are not plain text"},
      {"cafile = /" + std::string(kServeConfigLineMax, 'a'), "line 2: longer than 1024 characters"},
      {"\n\nallow-commands = no\nallow-commands = yes", "line 5: allow-commands given a second time (first on line 4)"},
      {"mqtt = mqtt://other/plant", "line 2: mqtt given a second time (first on line 1)"},
      // An mqtt:// broker is not reached by TLS: a CA file would be ignored.
      {"cafile = /etc/kessor-usb/ca.pem", "line 2: cafile is for a broker reached by TLS"},
      {"password-file = /etc/kessor-usb/pw", "line 2: password-file needs a user name in the mqtt URL"},
  };
  for (const Case& c : cases) {
    const ServeConfig config = ParseServeConfig(kBroker + c.lines);
    ASSERT_EQ(config.problems.size(), 1u) << c.lines << "\n" << AllProblems(config);
    EXPECT_EQ(config.problems[0].substr(0, c.problem.size()), c.problem) << c.lines;
    EXPECT_EQ(config.intervalMs, 1000) << c.lines;
    EXPECT_TRUE(config.discovery) << c.lines;  // on unless a line says no
    EXPECT_FALSE(config.allowCommands) << c.lines;
    EXPECT_EQ(config.discoveryPrefix, "homeassistant") << c.lines;
    EXPECT_EQ(config.mqtt, "mqtt://localhost/plant") << c.lines;
  }
}

TEST(ServeConfig, TheBrokerUrlIsRequiredAndHoldsNoPassword) {
  struct Case {
    const char* text;
    std::vector<std::string> problems;
  };
  const std::vector<Case> cases = {
      {"mqtt = mqtts://kessor@broker:8883/plant\ncafile = /etc/ca.pem\npassword-file = /etc/pw", {}},
      {"mqtt = mqtt://broker/plant", {}},
      {"interval = 500", {"no mqtt line: the broker to publish on is required"}},
      {"", {"no mqtt line: the broker to publish on is required"}},
      {"mqtt = mqtts://kessor:s3cret@broker/plant",
       {"line 1: the mqtt URL may not hold a password: put it in the file password-file names"}},
      {"mqtt = http://broker/plant", {"line 1: mqtt takes a URL: mqtt://HOST[:PORT]/PREFIX, or mqtts:// for TLS"}},
      {"mqtt = mqtt://broker/pl ant", {"line 1: the mqtt URL may not hold spaces"}},
      // Misspelt: the rest of the line is not shown either.
      {"mqqt = mqtts://kessor:s3cret@broker/plant",
       {"line 1: unknown setting \"mqqt\"; the settings are mqtt, interval, cafile, cert, key, password-file, "
        "discovery, discovery-prefix, allow-commands",
        "no mqtt line: the broker to publish on is required"}},
      // An '@' in the topic prefix is no user name.
      {"mqtt = mqtts://broker/plant@site\npassword-file = /etc/pw",
       {"line 2: password-file needs a user name in the mqtt URL (mqtts://USER@HOST...)"}},
  };
  for (const Case& c : cases) {
    const ServeConfig config = ParseServeConfig(c.text);
    EXPECT_EQ(config.problems, c.problems) << c.text;
    EXPECT_EQ(AllProblems(config).find("s3cret"), std::string::npos) << c.text;
  }
}

TEST(ServeConfig, FilesAreReadWithBounds) {
  char pattern[] = "/tmp/kessor-serve-config-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;

  std::string lines;
  for (int i = 0; i < kServeConfigLinesMax + 10; ++i) lines += "# note\n";
  std::ofstream(folder / "long.conf") << kBroker << lines;
  EXPECT_EQ(AllProblems(ReadServeConfig(folder / "long.conf")),
            "more than 256 lines: line 257 and the rest are not read\n");

  std::ofstream(folder / "large.conf") << kBroker << std::string(kServeConfigFileMax, '#');
  EXPECT_EQ(AllProblems(ReadServeConfig(folder / "large.conf")), (folder / "large.conf").string() + ": larger than 64 KiB\n");

  EXPECT_EQ(AllProblems(ReadServeConfig(folder / "missing.conf")),
            (folder / "missing.conf").string() + ": cannot be read: No such file or directory\n");
  // A pipe nobody writes to would hold the service at its start.
  ASSERT_EQ(::mkfifo((folder / "pipe.conf").c_str(), 0600), 0);
  EXPECT_EQ(AllProblems(ReadServeConfig(folder / "pipe.conf")), (folder / "pipe.conf").string() + ": not a regular file\n");
  EXPECT_EQ(AllProblems(ReadServeConfig(folder)), folder.string() + ": not a regular file\n");

  std::filesystem::remove_all(folder);
}

}  // namespace

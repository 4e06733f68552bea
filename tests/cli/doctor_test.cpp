// kessor-cli doctor: each problem it looks for made real in a scratch
// folder, reported on its own line with the remedy, and a healthy setup
// passed with exit 0.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <fstream>
#include <functional>

#include "sim/net_port.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/port_holding_program.h"

namespace {

constexpr uid_t kNobody = 65534;
const QStringList kSubjects = {"serial ports",   "ModemManager", "relay port", "relay access",
                               "protection key", "instruments"};

class DoctorTest : public CliTest {
 protected:
  // Network access on, so that the relay port is checked: at a free port,
  // or at the one given.
  uint16_t NetworkOn(uint16_t netPort = sim::FreeNetPort()) {
    std::ofstream((folder.path() + "/WifiSettings.txt").toStdString(), std::ios::binary)
        << "1110\r\nplant\r\n\r\n" << netPort << "\r\n127.0.0.1\r\n\r\n\r\n";
    return netPort;
  }

  // The lines of one check that are not "ok".
  static QStringList Problems(const Outcome& outcome, const QString& subject) {
    QStringList found;
    for (const QString& line : outcome.out.split('\n', Qt::SkipEmptyParts)) {
      if (line.startsWith(subject + ": ") && !line.startsWith(subject + ": ok")) found << line;
    }
    return found;
  }

  // Every check reported, and only `subject` found anything.
  static void ExpectOnlyProblemIn(const Outcome& outcome, const QString& subject) {
    for (const QString& s : kSubjects) {
      EXPECT_TRUE(outcome.out.contains(s + ": ")) << s.toStdString() << " not reported:\n" << outcome.out.toStdString();
      if (s != subject) {
        EXPECT_TRUE(Problems(outcome, s).isEmpty()) << outcome.out.toStdString();
      }
    }
    EXPECT_FALSE(Problems(outcome, subject).isEmpty()) << outcome.out.toStdString();
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
  }
};

TEST_F(DoctorTest, AHealthySetupIsOkOnEveryLine) {
  Plug("10000001");
  NetworkOn();

  Outcome outcome = Cli({"doctor", "--wait", "0"});
  EXPECT_EQ(outcome.status, 0) << outcome.out.toStdString() << outcome.err.toStdString();
  QStringList lines = outcome.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), kSubjects.size()) << outcome.out.toStdString();
  for (int i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].startsWith(kSubjects[i] + ": ok")) << lines[i].toStdString();
  EXPECT_EQ(lines.last(), "instruments: ok (1 found)");
}

TEST_F(DoctorTest, NoInstrumentIsAFinding) {
  Outcome outcome = Cli({"doctor"});
  ExpectOnlyProblemIn(outcome, "instruments");
  EXPECT_TRUE(outcome.out.contains("cable")) << outcome.out.toStdString();
}

// A port this user may not open. Root opens any port, so as root the port
// is given to nobody with no permission at all and doctor runs as nobody.
TEST_F(DoctorTest, APortTheUserMayNotOpenIsAPermissionProblem) {
  sim::PtyInstrument& instrument = Plug("10000001");
  const std::string device = instrument.DevicePath();
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(device.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(device.c_str(), 0), 0);

  QProcess process;
  process.setWorkingDirectory(folder.path());
  if (root) {
    // nobody must reach the working, runtime and configuration folders.
    for (const char* dir : {"", "/runtime", "/runtime/kessor-usb", "/runtime/kessor-usb/ports", "/config"}) {
      ASSERT_EQ(::chmod((folder.path() + dir).toLocal8Bit().constData(), 0755), 0) << dir;
    }
    process.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", KESSOR_CLI_PATH, "doctor"});
  } else {
    process.start(KESSOR_CLI_PATH, {"doctor"});
  }
  ASSERT_TRUE(process.waitForFinished(kProgramTimeoutMs));
  Outcome outcome{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                  QString::fromUtf8(process.readAllStandardError())};

  QStringList problems = Problems(outcome, "serial ports");
  ASSERT_EQ(problems.size(), 1) << outcome.out.toStdString() << outcome.err.toStdString();
  const QString link = QString::fromStdString(instrument.LinkPath().string());
  EXPECT_TRUE(problems[0].startsWith("serial ports: cannot open " + link + ": permission denied")) << problems[0].toStdString();
  EXPECT_TRUE(problems[0].contains("usermod -aG")) << problems[0].toStdString();
  EXPECT_EQ(outcome.status, 1);
}

// Root opens a port whatever holds it, so it is the lock file that shows
// the port held, and by whom.
TEST_F(DoctorTest, APortHeldByAnotherProgramIsAProblemNamingIt) {
  sim::PtyInstrument& instrument = Plug("10000001");
  PortHoldingProgram holder;
  holder.Start(folder.path(), "10000001");

  Outcome outcome = Cli({"doctor"});
  QStringList problems = Problems(outcome, "serial ports");
  ASSERT_EQ(problems.size(), 1) << outcome.out.toStdString() << outcome.err.toStdString();
  const QString link = QString::fromStdString(instrument.LinkPath().string());
  const QString says = "serial ports: " + link + " is held by " + holder.Named() + " — close that program";
  EXPECT_TRUE(problems[0].startsWith(says)) << problems[0].toStdString();
  EXPECT_EQ(Problems(outcome, "instruments"),
            QStringList{"instruments: none found on the ports free to open — see serial ports above"});
  EXPECT_EQ(outcome.status, 1);
}

// What the relay listener takes is shown whether or not the file has
// problems; each line it did not take is a finding with its number.
TEST_F(DoctorTest, TheRelayAccessInForceAndTheLinesOfItsFileThatWereNotTaken) {
  Plug("10000001");
  NetworkOn();
  Outcome healthy = Cli({"doctor", "--wait", "0"});
  EXPECT_TRUE(healthy.out.contains(QRegularExpression(
      "relay access: ok \\(listens on every local address; own subnets on: [^;]*127\\.0\\.0\\.0/8[^;]*; greets "
      "127\\.0\\.0\\.1; allows nothing more\\)\n")))
      << healthy.out.toStdString();

  std::ofstream((folder.path() + "/RelayAccess.txt").toStdString(), std::ios::binary)
      << "bind 127.0.0.1\nown-subnets no\nallow 10.20.0.0/16\nallow 192.0.2.7\nallow 10.1.2.3/8\n";
  Outcome outcome = Cli({"doctor", "--wait", "0"});
  ExpectOnlyProblemIn(outcome, "relay access");
  EXPECT_TRUE(outcome.out.contains("relay access: in force: listens on 127.0.0.1; own subnets off; greets 127.0.0.1; "
                                   "allows 10.20.0.0/16, 192.0.2.7\n"))
      << outcome.out.toStdString();
  QStringList problems = Problems(outcome, "relay access");
  ASSERT_EQ(problems.size(), 2) << outcome.out.toStdString();  // what is in force, and line 5
  EXPECT_TRUE(problems[1].startsWith("relay access: RelayAccess.txt line 5: ")) << problems[1].toStdString();
}

// The other problems, each made real and found on its own line.
struct Case {
  const char* name;
  QString subject;
  // Sets the problem up before network access is turned on, and may choose
  // the port it is turned on at; returns what undoes it at the end of the
  // test.
  std::function<std::function<void()>(const QString& folder, uint16_t& netPort)> make;
  // What the line says, with {path} for the key file.
  QString says;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DoctorFindingTest : public DoctorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DoctorFindingTest, IsReportedWithItsRemedy) {
  Plug("10000001");
  uint16_t netPort = sim::FreeNetPort();
  std::function<void()> undo = GetParam().make(folder.path(), netPort);
  NetworkOn(netPort);

  Outcome outcome = Cli({"doctor", "--wait", "0"});
  if (undo) undo();
  ExpectOnlyProblemIn(outcome, GetParam().subject);
  const QString key = folder.path() + "/config/kessor-usb/protection.key";
  QString says = GetParam().says;
  says.replace("{path}", key).replace("{tcp}", QString::number(netPort + 1));
  EXPECT_TRUE(outcome.out.contains(says)) << says.toStdString() << "\n" << outcome.out.toStdString();
}

// A program named ModemManager, as the process list shows it.
std::function<void()> StartModemManager(const QString& folder, uint16_t&) {
  const QString program = folder + "/ModemManager";
  EXPECT_TRUE(QFile::copy("/bin/sleep", program));
  auto process = std::make_shared<QProcess>();
  process->start(program, {"60"});
  EXPECT_TRUE(process->waitForStarted(kProgramTimeoutMs));
  return [process] {
    process->kill();
    process->waitForFinished(kProgramTimeoutMs);
  };
}

// A listener on a port the kernel picks, and network access on the port
// below it, so that no other test's connection can have it first.
std::function<void()> TakeRelayPort(const QString&, uint16_t& netPort) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t length = sizeof local;
  EXPECT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  EXPECT_EQ(::listen(taken, 1), 0);
  EXPECT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&local), &length), 0);
  netPort = static_cast<uint16_t>(ntohs(local.sin_port) - 1);
  return [taken] { ::close(taken); };
}

std::function<void()> KeyOpenToOthers(const QString& folder, uint16_t&) {
  const QString dir = folder + "/config/kessor-usb";
  QDir().mkpath(dir);
  const std::string key = (dir + "/protection.key").toStdString();
  std::ofstream(key, std::ios::binary) << std::string(32, 'k');
  EXPECT_EQ(::chmod(key.c_str(), 0644), 0);
  return {};
}

INSTANTIATE_TEST_SUITE_P(
    Doctor, DoctorFindingTest,
    ::testing::Values(Case{"ModemManager", "ModemManager", StartModemManager, "ID_MM_DEVICE_IGNORE"},
                      Case{"RelayPortTaken", "relay port", TakeRelayPort, "TCP port {tcp} for relay units is in use"},
                      Case{"KeyOpenToOthers", "protection key", KeyOpenToOthers,
                           "has mode 0644, so others may read it — chmod 600 {path}"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

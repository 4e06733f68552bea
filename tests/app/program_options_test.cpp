// kessor-usb started from a shell: --version and --help print and end
// without a display; without one the program says so in one line and ends
// with status 1 instead of aborting.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "kessor_version.h"

namespace {

constexpr int kProgramTimeoutMs = 20000;

struct Outcome {
  int status;
  QString out;
  QString err;
};

Outcome StartProgram(const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(KESSOR_USB_PATH, arguments);
  EXPECT_TRUE(process.waitForStarted(kProgramTimeoutMs));
  EXPECT_TRUE(process.waitForFinished(kProgramTimeoutMs)) << arguments.join(' ').toStdString();
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(kProgramTimeoutMs);
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

QProcessEnvironment With(const QString& name, const QString& value) {
  QProcessEnvironment environment;
  environment.insert(name, value);
  return environment;
}

// An X display number nobody serves on this machine.
QString UnservedDisplay() {
  for (int n = 900;; ++n)
    if (!QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n))) return QString(":%1").arg(n);
}

TEST(ProgramOptions, VersionAndHelpPrintAndEndWithoutADisplay) {
  const struct {
    const char* argument;
    QString starts;
  } cases[] = {
      {"--version", QString("kessor-usb ") + kProgramVersion + "\n"},  // the whole output
      {"--help", "Usage: kessor-usb"},
      {"-h", "Usage: kessor-usb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const Outcome o = StartProgram({c.argument}, QProcessEnvironment());
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(c.starts.endsWith('\n') ? o.out == c.starts : o.out.startsWith(c.starts)) << o.out.toStdString();
    EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
    if (c.starts.startsWith("Usage")) EXPECT_TRUE(o.out.contains("--version")) << o.out.toStdString();
  }
}

TEST(ProgramOptions, WithoutADisplayTheProgramSaysSoInOneLineAndEndsWithOne) {
  const struct {
    const char* name;
    QProcessEnvironment environment;
  } cases[] = {
      {"empty environment", QProcessEnvironment()},
      {"a display nobody serves", With("DISPLAY", UnservedDisplay())},
      {"a platform that does not exist", With("QT_QPA_PLATFORM", "nonesuch")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = StartProgram({}, c.environment);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.startsWith("kessor-usb: no display: ")) << o.err.toStdString();
    EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.endsWith('\n')) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
  }
}

}  // namespace

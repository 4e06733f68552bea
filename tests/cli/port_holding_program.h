#pragma once
// A second kessor-cli watching an instrument until the test ends: as long
// as it runs it holds the instrument's port, as kessor-usb does (Qt's
// serial port, with its lock file).

#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QString>

#include "tests/cli/cli_fixture.h"

class PortHoldingProgram {
 public:
  // Ctrl+C, so that it lets its lock file go as it ends.
  ~PortHoldingProgram() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    if (!process_.waitForFinished(kProgramTimeoutMs)) process_.kill();
    process_.waitForFinished(kProgramTimeoutMs);
  }

  // Starts it in `folder` on the instrument `serial` and waits for its CSV
  // header, which comes once it holds the port.
  void Start(const QString& folder, const QString& serial) {
    process_.setWorkingDirectory(folder);
    process_.start(KESSOR_CLI_PATH, {"watch", serial, "--interval", "1000"});
    ASSERT_TRUE(process_.waitForStarted(kProgramTimeoutMs));
    while (process_.readAllStandardOutput().count('\n') < 1) {
      ASSERT_TRUE(process_.waitForReadyRead(kProgramTimeoutMs)) << process_.readAllStandardError().toStdString();
    }
  }

  // As messages name it: "kessor-cli (pid 4242)".
  QString Named() const { return "kessor-cli (pid " + QString::number(process_.processId()) + ")"; }

 private:
  QProcess process_;
};

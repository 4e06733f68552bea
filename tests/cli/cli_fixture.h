#pragma once
// kessor-cli as a technician's script runs it: the real program in a
// scratch working folder, finding simulated instruments through the
// registration folder of that folder's runtime directory.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/pty_instrument.h"
#include "tests/support/scratch_folder.h"

inline constexpr int kProgramTimeoutMs = 20000;
inline const QString kCsvHeader = "time,status,target,count,rate,total";
// time with milliseconds and offset, a known status, then four numbers (the
// readings the simulator sends).
inline const QRegularExpression kCsvLine(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,(Stopped|Reset|Batch|Prebatch|End),)"
    R"(-?[\d.]+,-?[\d.]+,-?[\d.]+,-?[\d.]+$)");

struct Outcome {
  int status;
  QString out;
  QString err;
};

class CliTest : public ::testing::Test {
 protected:
  sim::PtyInstrument& Plug(const std::string& serial, sim::InstrumentConfig config = {}) {
    config.serial_number = serial;
    sim::PtyOptions options;
    options.ports_dir = std::filesystem::path(folder.path().toStdString()) / "runtime/kessor-usb/ports";
    instruments.push_back(std::make_unique<sim::PtyInstrument>(config, options));
    return *instruments.back();
  }

  void Start(QProcess& process, const QStringList& arguments) {
    process.setWorkingDirectory(folder.path());
    process.start(KESSOR_CLI_PATH, arguments);
    ASSERT_TRUE(process.waitForStarted(kProgramTimeoutMs));
  }

  Outcome Cli(const QStringList& arguments) {
    QProcess process;
    Start(process, arguments);
    EXPECT_TRUE(process.waitForFinished(kProgramTimeoutMs)) << arguments.join(' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
  }

  QStringList FileLines(const QString& name) {
    QFile file(folder.path() + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.endsWith('\n')) << "the last line is cut: " << text.toStdString();
    return text.split('\n', Qt::SkipEmptyParts);
  }

  // Every failure is one line on standard error that starts with the
  // program's name.
  static void ExpectOneErrorLine(const Outcome& outcome) {
    EXPECT_TRUE(outcome.err.startsWith("kessor-cli: ")) << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
  }

  ScratchFolder folder;  // first: the folders exist before anything starts
  std::vector<std::unique_ptr<sim::PtyInstrument>> instruments;
};

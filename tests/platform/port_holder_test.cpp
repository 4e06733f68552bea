// Who holds a serial port: the lock file Qt's serial port takes, and the
// process list, over real pseudo-terminals; lock files and process names
// as anyone may have written them, in a scratch lock folder and process
// list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "platform/port_holder.h"
#include "platform/serial_port.h"

namespace {

namespace fs = std::filesystem;

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    device_ = ::ptsname(master_);
  }
  ~Pty() { ::close(master_); }
  const std::string& device() const { return device_; }

 private:
  int master_ = -1;
  std::string device_;
};

std::string OwnName() {
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  return name;
}

// Held the way kessor-usb holds an instrument's port: the lock file names
// this process, under the program's own name, also through a link to the
// device.
TEST(PortHolderTest, APortOpenedThroughQtNamesItsProcessByItsLockFile) {
  Pty pty;
  QTemporaryDir links;
  const std::string link = links.filePath("instrument").toStdString();
  fs::create_symlink(pty.device(), link);
  EXPECT_EQ(PortLockHolder(pty.device()), std::nullopt);

  SerialPort holder;
  ASSERT_TRUE(holder.Open(QString::fromStdString(pty.device())));
  const PortHolder self{static_cast<int>(::getpid()), OwnName()};
  EXPECT_EQ(PortLockHolder(pty.device()), self);
  EXPECT_EQ(PortLockHolder(link), self);
  EXPECT_EQ(PortHolders(link), std::vector<PortHolder>{self});

  holder.Close();
  EXPECT_EQ(PortLockHolder(pty.device()), std::nullopt);
}

// A program that takes no lock file is found by its open descriptor; this
// process's own descriptors do not count.
TEST(PortHolderTest, AProgramWithoutALockFileIsFoundInTheProcessList) {
  Pty pty;
  const int own = ::open(pty.device().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(own, 0);
  EXPECT_TRUE(ProcessesUsingPort(pty.device()).empty());

  QProcess sleeper;
  sleeper.setStandardInputFile(QString::fromStdString(pty.device()));
  sleeper.start("sleep", {"30"});
  ASSERT_TRUE(sleeper.waitForStarted());
  const std::vector<PortHolder> expected{{static_cast<int>(sleeper.processId()), "sleep"}};
  EXPECT_EQ(ProcessesUsingPort(pty.device()), expected);
  EXPECT_EQ(PortHolders(pty.device()), expected);
  EXPECT_EQ(HoldersText(expected), "sleep (pid " + std::to_string(sleeper.processId()) + ")");

  sleeper.kill();
  sleeper.waitForFinished();
  ::close(own);
  EXPECT_TRUE(PortHolders(pty.device()).empty());
}

// A scratch lock folder and process list in which process 4242 runs.
class ForgedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    places.lockFolders = {root.filePath("lock").toStdString()};
    places.processes = root.filePath("proc").toStdString();
    fs::create_directories(places.lockFolders[0]);
    fs::create_directories(places.processes / "4242");
    Comm("kessor-usb\n");
  }
  void Comm(const std::string& text) { std::ofstream(places.processes / "4242" / "comm", std::ios::binary) << text; }
  fs::path LockFile() const { return places.lockFolders[0] / "LCK..ttyUSB7"; }
  void Lock(const std::string& text) { std::ofstream(LockFile(), std::ios::binary) << text; }
  std::optional<PortHolder> Held() const { return PortLockHolder("/dev/ttyUSB7", places); }

  QTemporaryDir root;
  PortHolderPlaces places;
};

TEST_F(ForgedLockTest, OnlyAProcessIdOnTheFirstLineOfALiveProcessCounts) {
  const std::optional<PortHolder> kessor = PortHolder{4242, "kessor-usb"};
  struct Case {
    const char* name;
    std::string lock;
    std::optional<PortHolder> held;
  } cases[] = {
      {"Qt's lock file", "4242\nkessor-usb\nplant-pc\n", kessor},
      {"UUCP's, padded to ten", "      4242\n", kessor},
      {"without a line end", "4242", kessor},
      {"no lock file", "", std::nullopt},
      {"a process that has ended", "4243\n", std::nullopt},
      {"letters before the id", "x4242\n", std::nullopt},
      {"more after the id", "4242 4243\n", std::nullopt},
      {"an id too long", "0000000004242\n", std::nullopt},
      {"a megabyte of digits", std::string(1 << 20, '4'), std::nullopt},
      {"binary", std::string("\x92\x10\0\0", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    fs::remove(LockFile());
    if (!c.lock.empty()) Lock(c.lock);
    EXPECT_EQ(Held(), c.held) << c.name;
  }
}

TEST_F(ForgedLockTest, WhatIsNotARegularFileIsNotReadAndNamesComePrintable) {
  ASSERT_EQ(::mkfifo(LockFile().c_str(), 0600), 0);  // a read would block
  EXPECT_EQ(Held(), std::nullopt);
  fs::remove(LockFile());
  std::ofstream(root.filePath("elsewhere").toStdString()) << "4242\n";
  fs::create_symlink(root.filePath("elsewhere").toStdString(), LockFile());
  EXPECT_EQ(Held(), std::nullopt);
  fs::remove(LockFile());

  Lock("4242\n");
  Comm("\x1b[2Jevil\\\xff\n");
  EXPECT_EQ(Held(), (PortHolder{4242, "\\x1B[2Jevil\\\\xFF"}));
  Comm("");
  EXPECT_EQ(HoldersText({*Held()}), "process 4242");
  EXPECT_EQ(HoldersText({}), "another program");
  EXPECT_EQ(HoldersText({{1, "a"}, {2, "b"}, {3, "c"}}), "a (pid 1), b (pid 2) and c (pid 3)");
}

}  // namespace

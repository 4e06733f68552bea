#pragma once
// A private working folder (where the program keeps its two files) and
// private runtime and configuration folders, for one test.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class ScratchFolder {
 public:
  ScratchFolder() : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
    QDir(dir_.path()).mkpath("runtime");
    // Private to its user, as a session's runtime folder is.
    QFile::setPermissions(dir_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(dir_.path()).mkpath("config");
    qputenv("XDG_RUNTIME_DIR", dir_.filePath("runtime").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
  }
  ~ScratchFolder() { QDir::setCurrent(previous_); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QString previous_;
};

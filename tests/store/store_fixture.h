#pragma once
// Each store test runs in a fresh working folder with its own key folder,
// and records the message boxes it causes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/recording_responder.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousFolder_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "kessor-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directory(root_ / "work");
    std::filesystem::current_path(root_ / "work");
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) previousConfig_ = config;
    UseKeyFolder("config");
  }

  void TearDown() override {
    std::filesystem::current_path(previousFolder_);
    if (previousConfig_) {
      ::setenv("XDG_CONFIG_HOME", previousConfig_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(root_);
  }

  // Points XDG_CONFIG_HOME at a folder of this test's own: another user's
  // key, as far as the protection can tell.
  void UseKeyFolder(const std::string& name) {
    ::setenv("XDG_CONFIG_HOME", (root_ / name).c_str(), 1);
  }

  std::filesystem::path root() const { return root_; }

  // A folder reads as "(folder)", so that a check of bytes also sees it.
  static std::string FileBytes(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path)) return "(folder)";
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  RecordingResponder responder;

 private:
  std::filesystem::path previousFolder_;
  std::optional<std::string> previousConfig_;
  std::filesystem::path root_;
};

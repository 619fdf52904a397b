// A unit-test fixture for the platform contract tests, built on every
// system: a fresh directory for each test, removed afterwards. Paths are
// joined with '/', which every system takes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    static int count = 0;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("qv-test-" + std::to_string(platform::processId()) + "-" + std::to_string(count++));
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directory(dir)) << dir.string();
    dir_ = dir.string();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir_;
};

// A unit-test fixture, built on every system: a fresh owner-only directory
// for each test, removed afterwards, and run contexts whose settings name it
// as the home. Paths are joined with '/', which every system takes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "state/context.h"
#include "state/system_io.h"

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    static int count = 0;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("qv-test-" + std::to_string(platform::processId()) + "-" + std::to_string(count++));
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directory(dir)) << dir.string();
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    dir_ = dir.string();
  }
  void TearDown() override {
    std::lock_guard<std::mutex> lock(mu_);
    runs_.clear();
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

  // The settings of a run whose home is the directory; nothing else set.
  state::Settings settings() const {
    state::Settings s;
    s.home = dir_;
    return s;
  }

  // A new run context with `s` over the given I/O and writers (none: the
  // process's own); it lives until the test ends (the I/O must too while it
  // is used). Threads of the test may call it.
  state::Context& ctx(state::Settings s, state::Network& network, state::Processes& processes,
                      state::Clock& clock, state::Context::Writer out = nullptr,
                      state::Context::Writer err = nullptr,
                      state::Context::ManagerMaker services = nullptr) {
    std::lock_guard<std::mutex> lock(mu_);
    runs_.push_back(std::make_unique<state::Context>(std::move(s), network, processes, clock,
                                                     std::move(out), std::move(err),
                                                     std::move(services)));
    return *runs_.back();
  }
  // The same over the real network, processes and clock.
  state::Context& ctx(state::Settings s) { return ctx(std::move(s), network_, processes_, clock_); }
  state::Context& ctx() { return ctx(settings()); }

  std::string dir_;

 private:
  state::SystemNetwork network_;
  state::SystemProcesses processes_;
  state::SystemClock clock_;
  std::mutex mu_;
  std::vector<std::unique_ptr<state::Context>> runs_;
};

// A unit-test fixture: a fresh home directory in QV_HOME for each test,
// removed afterwards, with QV_HOST and QV_TOKEN unset while it runs; ctx()
// gives a run context that reads the environment as it is at the call.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "state/context.h"

class TempHome : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-home-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("QV_HOME", dir_.c_str(), 1);
    unsetenv("QV_HOST");
    unsetenv("QV_TOKEN");
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    unsetenv("QV_HOME");
    unsetenv("QV_HOST");
    unsetenv("QV_TOKEN");
  }
  // A new run context over the real system, as a run started now would
  // have; it lives until the test ends. Threads of the test may call it.
  state::Context& ctx() {
    std::lock_guard<std::mutex> lock(mu_);
    runs_.push_back(std::make_unique<state::SystemContext>());
    return runs_.back()->ctx;
  }
  std::string dir_;

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<state::SystemContext>> runs_;
};

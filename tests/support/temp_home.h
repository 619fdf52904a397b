// A unit-test fixture: a fresh home directory in QV_HOME for each test,
// removed afterwards, with QV_HOST and QV_TOKEN unset while it runs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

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
  std::string dir_;
};

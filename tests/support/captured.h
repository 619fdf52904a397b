// A unit-test stand-in for a standard stream: a writer that keeps what the
// run writes, from any of its threads, for the test to read.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "state/context.h"

class Captured {
 public:
  state::Context::Writer writer() {
    return [this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mu_);
      text_ += text;
    };
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

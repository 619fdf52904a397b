// A unit-test stand-in for a standard stream: a writer that keeps what the
// run writes, from any of its threads, for the test to read; and the log
// lines of such a text.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// The lines of `text`, each without the time before "qv: ".
inline std::vector<std::string> logLines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    size_t qv = line.find("qv: ");
    out.push_back(qv == std::string::npos ? line : line.substr(qv + 4));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// The download's progress on a terminal: one line on standard error,
// rewritten in place as bytes arrive and cleared at the end.
#pragma once

#include <cstdint>
#include <string>

namespace frpc {

// "  4.2 MiB of 15.0 MiB (28%)", or "  4.2 MiB" when the length is unknown.
std::string progressText(std::uint64_t got, std::int64_t total);

class ProgressLine {
 public:
  // Shows nothing unless `enabled` (standard error is a terminal).
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void update(std::uint64_t got, std::int64_t total);
  // Blanks the line and puts the cursor back at its start.
  void clear();

 private:
  bool enabled_;
  std::string shown_;
};

}  // namespace frpc

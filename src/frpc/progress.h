// The download's progress on a terminal: one line on standard error,
// rewritten in place as bytes arrive and cleared at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace frpc {

// "  4.2 MiB of 15.0 MiB (28%)", or "  4.2 MiB" when the length is unknown.
std::string progressText(std::uint64_t got, std::int64_t total);

class ProgressLine {
 public:
  using Writer = std::function<void(std::string_view)>;

  // Shows nothing unless `enabled` (standard error is a terminal); writes
  // through `err`.
  ProgressLine(bool enabled, Writer err) : enabled_(enabled), err_(std::move(err)) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void update(std::uint64_t got, std::int64_t total);
  // Blanks the line and puts the cursor back at its start.
  void clear();

 private:
  bool enabled_;
  Writer err_;
  std::string shown_;
};

}  // namespace frpc

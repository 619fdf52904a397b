// The download's progress line.
#include "frpc/progress.h"

#include <cstdio>

namespace frpc {

std::string progressText(std::uint64_t got, std::int64_t total) {
  const double mib = 1024.0 * 1024.0;
  char buf[96];
  if (total > 0) {
    // Integer division rounds down, so 100% shows only once `got` reaches `total`: one byte short
    // of 15 MiB still gives 99%.
    std::uint64_t percent = got >= std::uint64_t(total) ? 100 : got * 100 / std::uint64_t(total);
    std::snprintf(buf, sizeof buf, "  %.1f MiB of %.1f MiB (%d%%)", double(got) / mib,
                  double(total) / mib, static_cast<int>(percent));
  } else {
    std::snprintf(buf, sizeof buf, "  %.1f MiB", double(got) / mib);
  }
  return buf;
}

void ProgressLine::update(std::uint64_t got, std::int64_t total) {
  if (!enabled_) return;
  std::string text = progressText(got, total);
  if (text == shown_) return;
  std::string line = "\r" + text;
  if (text.size() < shown_.size()) line.append(shown_.size() - text.size(), ' ');
  err_(line);
  shown_ = text;
}

void ProgressLine::clear() {
  if (!enabled_ || shown_.empty()) return;
  err_("\r" + std::string(shown_.size(), ' ') + "\r");
  shown_.clear();
}

}  // namespace frpc

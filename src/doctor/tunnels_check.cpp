// The background tunnels: each one installed, whether it runs, and the last
// line of its log.
#include "base/format.h"
#include "doctor/road.h"
#include "doctor/within.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "service/id.h"
#include "service/manager.h"

namespace doctor {

namespace {

// The last line of a log that is not blank, from its last 4 KiB at most.
std::string lastLine(const std::string& path) {
  platform::InFile file;
  if (file.open(path).failed()) return "";
  std::uint64_t n = std::min<std::uint64_t>(file.size(), 4096);
  std::string tail(static_cast<size_t>(n), '\0');
  if (n == 0 || file.readAt(file.size() - n, tail.data(), tail.size()).failed()) return "";
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
    tail.pop_back();
  size_t start = tail.find_last_of('\n');
  std::string line = start == std::string::npos ? tail : tail.substr(start + 1);
  return line.substr(0, 200);
}

}  // namespace

Findings checkTunnels(Road& road) {
  const char* check = "background tunnels";
  service::Manager& manager = road.ctx.services();
  base::Result<std::vector<service::Installed>> listed = within<std::vector<service::Installed>>(
      limits::kTunnels, [&manager] { return manager.installed(); });
  if (!listed.ok())
    return {warn(check, "cannot list them: " + listed.error().msg,
                 "qv service list shows what the service manager says")};
  if (listed->empty()) return {ok(check, "none installed")};
  base::Result<std::string> logs = road.ctx.logDir();
  Findings out;
  for (const service::Installed& t : *listed) {
    const std::string& id = t.id;
    std::string last;
    if (logs.ok()) last = lastLine(platform::joinPath(*logs, service::logFileName(id)));
    std::string tail = last.empty() ? "its log is empty" : "its log ends: " + last;
    if (t.running)
      out.push_back(ok(check, id + " runs; " + tail));
    else
      out.push_back(warn(check, id + " is not running; " + tail,
                         "qv service logs " + service::shortID(id) +
                             " shows why; qv service "
                             "status " +
                             service::shortID(id)));
  }
  return out;
}

}  // namespace doctor

// The inspector's shared state: its log lines.
#include "inspect/hub.h"

#include "base/printable.h"

namespace inspect {

std::string unreachableText(const std::string& target) {
  return "nothing answers at " + base::printable(target) + " on the machine that runs the tunnel";
}

std::string exchangeLine(const Exchange& e) {
  // Cuts off the fraction: 12345 microseconds read 12 ms.
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(e.duration).count();
  std::string status = e.status ? std::to_string(e.status) : "-";
  std::string line = base::printable(e.method) + " " + base::printable(e.path) + " " + status +
                     " " + std::to_string(ms) + " ms";
  if (e.replayOf) line += " (replay of " + std::to_string(e.replayOf) + ")";
  return line;
}

std::string Hub::targetText() const {
  // A colon can only come from a bare IPv6 address here; the brackets keep its colons apart from
  // the one before the port.
  bool v6 = targetHost.find(':') != std::string::npos;
  return (v6 ? "[" + targetHost + "]" : targetHost) + ":" + targetPort;
}

void Hub::logExchange(const Exchange& e) {
  // An empty std::function would throw when called, so without a log the line is dropped.
  if (log) log(exchangeLine(e));
}

void Hub::unreachable() {
  auto now = std::chrono::steady_clock::now();
  // The flag is needed because the steady clock's zero is arbitrary: a first call could fall
  // within 10 s of it. Suppressed calls leave lastUnreachable_ alone, so a lasting outage is still
  // logged again after 10 s.
  if (loggedUnreachable_ && now - lastUnreachable_ < std::chrono::seconds(10)) return;
  loggedUnreachable_ = true;
  lastUnreachable_ = now;
  if (log) log(unreachableText(targetText()));
}

}  // namespace inspect

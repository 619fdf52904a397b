// The run context: the home found once, output through the writer given.
#include "state/context.h"

#include "platform/console.h"
#include "platform/path.h"
#include "state/home.h"

namespace state {

// The network, processes and clock are kept by reference and must outlive the context; the
// settings and the writer are its own.
Context::Context(Settings settings, Network& network, Processes& processes, Clock& clock,
                 Writer out)
    : settings_(std::move(settings)),
      network_(network),
      processes_(processes),
      clock_(clock),
      out_(std::move(out)) {}

void Context::writeOut(std::string_view text) const {
  if (out_) {
    out_(text);
  } else {
    platform::writeOut(text);
  }
}

const base::Result<std::string>& Context::home() {
  // An error is kept as well, so a home refused once stays refused for this context.
  if (!home_) home_ = findHome(settings_.home);
  return *home_;
}

base::Result<std::string> Context::makeHome() {
  const base::Result<std::string>& dir = home();
  if (!dir.ok()) return dir;
  // home_ needs no update: makeHomeAt gives an error if the path resolves differently once made.
  return makeHomeAt(*dir);
}

base::Result<std::string> Context::logDir() {
  const base::Result<std::string>& dir = home();
  if (!dir.ok()) return dir;
  return platform::joinPath(*dir, "logs");
}

}  // namespace state

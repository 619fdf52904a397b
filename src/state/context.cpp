// The run context: the home found once, the service manager made once,
// output through the writers given.
#include "state/context.h"

#include "platform/path.h"
#include "state/home.h"
#include "ui/messages.h"

namespace state {

namespace {

// The manager of a context that was given none.
class NoServices : public ServiceManager {
 public:
  base::Err checkInstall(const Background&) override { return none(); }
  base::Result<std::string> install(const Background&) override { return *none(); }
  std::string installNote() override { return ""; }
  base::Err requireInstalled(const std::string&) override { return none(); }
  base::Err list() override { return none(); }
  base::Result<std::vector<Installed>> installed() override { return *none(); }
  base::Err status(const std::string&) override { return none(); }
  base::Err follow(const std::string&) override { return none(); }
  base::Err uninstall(const std::string&) override { return none(); }

 private:
  static base::Err none() { return base::fail("no background-service manager here"); }
};

}  // namespace

Context::Context(Settings settings, Network& network, Processes& processes, Clock& clock,
                 Writer out, Writer err, ManagerMaker services)
    : settings_(std::move(settings)),
      network_(network),
      processes_(processes),
      clock_(clock),
      out_(out ? std::move(out) : Writer(systemOut)),
      err_(err ? std::move(err) : Writer(systemErr)),
      makeServices_(std::move(services)) {}

Context::Context(Context& run, Network& network)
    : settings_(run.settings_),
      network_(network),
      processes_(run.processes_),
      clock_(run.clock_),
      out_(run.out_),
      err_(run.err_),
      servicesOf_(&run) {}

void Context::writeOut(std::string_view text) const { out_(text); }

void Context::writeErr(std::string_view text) const { err_(text); }

void Context::log(const std::string& message) const { err_(ui::logText(message)); }

ServiceManager& Context::services() {
  if (servicesOf_) return servicesOf_->services();
  if (!services_) {
    services_ = makeServices_ ? makeServices_(*this) : nullptr;
    if (!services_) services_ = std::make_unique<NoServices>();
  }
  return *services_;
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

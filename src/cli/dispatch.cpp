// main's dispatch: help and version words, and the four commands.
#include "cli/dispatch.h"

#include "account/account.h"
#include "base/format.h"
#include "base/version.h"
#include "platform/console.h"
#include "service/service.h"
#include "tunnel/supervisor.h"
#include "ui/messages.h"

namespace cli {

std::string usageText() {
  return std::string(
             "qv \u2014 public HTTPS URLs for services on your machine (quorvelane)\n"
             "\n"
             "  qv login <token>              sign in (token from the dashboard)\n"
             "  qv http <port|host:port>      start a tunnel on a random name\n"
             "  qv http <port> --name myapp   start a tunnel on a reserved name\n"
             "  qv service install <port> [--name myapp]\n"
             "                                run it in the background: starts at boot/login, "
             "restarts if it stops\n"
             "  qv service list | status <id> | logs <id> | uninstall <id>\n"
             "  qv status                     account, plan and usage\n"
             "  qv version\n"
             "\n"
             "Docs: ") +
         base::defaultHost + "/docs\n";
}

int dispatch(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    platform::writeOut(usageText());
    return 2;
  }
  const std::string& word = args[1];
  std::vector<std::string> rest(args.begin() + 2, args.end());
  base::Err err;
  if (word == "-h" || word == "help" || word == "--help") {
    platform::writeOut(usageText());
  } else if (word == "-v" || word == "version" || word == "--version") {
    platform::writeOut(base::format("qv %s (frpc %s)\n", {base::version, base::frpVersion}));
  } else if (word == "login") {
    err = account::cmdLogin(rest);
  } else if (word == "status") {
    err = account::cmdStatus();
  } else if (word == "http") {
    err = tunnel::cmdHTTP(rest);
  } else if (word == "service") {
    err = service::cmdService(rest);
  } else {
    platform::writeErr(usageText());
    return 2;
  }
  // The one place where a command's failure becomes its message and exit
  // status: "qv: <message>" and 1, or the flag parser's own text and status.
  if (err.ok()) return 0;
  if (err->exitStatus) {
    platform::writeErr(err->msg);
    return *err->exitStatus;
  }
  ui::die("%v", *err);
}

}  // namespace cli

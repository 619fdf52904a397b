// Parsing a tunnel's target and name.
#include "tunnel/target.h"

#include "base/printable.h"
#include "base/text.h"
#include "ui/flags.h"

namespace tunnel {

namespace {

// A decimal integer with an optional sign, in 1..65535.
// A minus sign puts any number out of range, -0 included.
bool validPort(const std::string& p) {
  std::string_view digits = p;
  // Only one plus is taken off, and only in this local view: "+3000" passes and stays "+3000" in
  // the target.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  std::optional<std::uint64_t> value = base::parseDecimal(digits, 65536);
  return value && *value >= 1 && *value <= 65535;
}

}  // namespace

base::Result<Target> parseTarget(const std::string& arg) {
  Target t{"127.0.0.1", arg};
  size_t colon = arg.rfind(':');
  if (colon != std::string::npos) {
    std::string host = arg.substr(0, colon);
    t.port = arg.substr(colon + 1);
    if (base::startsWith(host, "http://")) host = host.substr(7);
    if (base::startsWith(host, "https://")) host = host.substr(8);
    if (host.empty() || host == "localhost") host = "127.0.0.1";
    t.host = host;
  }
  if (!validPort(t.port)) return base::Error{"not a port: " + arg};
  return t;
}

ui::Flag nameFlag() { return {"name", "", "one of your reserved names"}; }

std::vector<ui::Flag> inspectFlags() {
  return {{"inspect", "", "record the requests and show them at a local address", true},
          {"inspect-addr", "",
           "where the inspector listens, a loopback HOST:PORT (implies --inspect)"}};
}

base::Result<InspectAddr> parseInspectAddr(const std::string& arg) {
  base::Error refused{
      "--inspect-addr takes a loopback address and a port (127.0.0.1:4040, "
      "[::1]:4040 or localhost:4040), not " +
      base::quoteText(arg)};
  // Splitting at the last colon lets an unbracketed "::1:4042" through as "::1" and 4042.
  size_t colon = arg.rfind(':');
  if (colon == std::string::npos) return refused;
  std::string host = arg.substr(0, colon);
  std::string port = arg.substr(colon + 1);
  InspectAddr a;
  a.chosen = true;
  if (host == "127.0.0.1" || host == "localhost") {
    a.host = "127.0.0.1";
  } else if (host == "::1" || host == "[::1]") {
    a.host = "::1";
  } else {
    return refused;
  }
  std::optional<std::uint64_t> value = base::parseDecimal(port, 65536);
  if (!value || *value < 1 || *value > 65535) return refused;
  a.port = static_cast<int>(*value);
  return a;
}

base::Result<HTTPArgs> parseHTTPArgs(const command::Call& call) {
  const std::vector<std::string>& args = call.args;
  ui::FlagSet flags(call.command.flags);
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    // Arguments before the first dash are kept as they are; from there the flag set reads the rest
    // and hands back what it left over. Both orders, "3000 --name myapp" and "--name myapp 3000",
    // therefore end with one positional.
    if (!base::startsWith(args[i], "-")) {
      positional.push_back(args[i]);
      continue;
    }
    base::Result<std::vector<std::string>> rest =
        flags.parse(std::vector<std::string>(args.begin() + static_cast<long>(i), args.end()));
    if (!rest.ok()) return rest.error();
    positional.insert(positional.end(), rest->begin(), rest->end());
    break;
  }
  if (positional.size() != 1) return command::badUsage();
  base::Result<Target> t = parseTarget(positional[0]);
  if (!t.ok()) return t.error();
  HTTPArgs parsed{*t, flags.get("name"), std::nullopt};
  // An address wins over --inspect, even over --inspect=false. An empty one counts as not given
  // and leaves the choice to --inspect.
  if (flags.has("inspect-addr") && !flags.get("inspect-addr").empty()) {
    base::Result<InspectAddr> addr = parseInspectAddr(flags.get("inspect-addr"));
    if (!addr.ok()) return addr.error();
    parsed.inspect = *addr;
  } else if (flags.has("inspect") && flags.get("inspect") == "true") {
    parsed.inspect = InspectAddr{};
  }
  return parsed;
}

}  // namespace tunnel

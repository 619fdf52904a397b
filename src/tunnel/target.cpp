// Parsing a tunnel's target and name.
#include "tunnel/target.h"

#include "base/text.h"
#include "ui/flags.h"

namespace tunnel {

namespace {

// A decimal integer with an optional sign, in 1..65535.
// A minus sign puts any number out of range, -0 included.
bool validPort(const std::string& p) {
  std::string_view digits = p;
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

base::Result<HTTPArgs> parseHTTPArgs(const command::Call& call) {
  const std::vector<std::string>& args = call.args;
  ui::FlagSet flags(call.command.flags);
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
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
  return HTTPArgs{*t, flags.get("name")};
}

}  // namespace tunnel

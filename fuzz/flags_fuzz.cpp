// The arguments of `qv http` and `qv service install`: ui::FlagSet::tryParse
// and tunnel::parseTarget, put together as tunnel::parseHTTPArgs does, so
// that each piece's outcome can be checked. The input is the argument list,
// cut at NUL bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tunnel/target.h"
#include "ui/flags.h"

namespace {

// The port rule, written again: an optional sign and decimal digits whose
// value is in 1..65535.
bool portOK(const std::string& p) {
  size_t i = p.empty() || (p[0] != '+' && p[0] != '-') ? 0 : 1;
  if (i == p.size()) return false;
  bool negative = p[0] == '-';
  unsigned long value = 0;
  for (; i < p.size(); ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    if (value <= 65535) value = value * 10 + static_cast<unsigned long>(p[i] - '0');
  }
  return !negative && value >= 1 && value <= 65535;
}

void checkTarget(const std::string& arg) {
  base::Result<tunnel::Target> t = tunnel::parseTarget(arg);
  size_t colon = arg.rfind(':');
  std::string port = colon == std::string::npos ? arg : arg.substr(colon + 1);
  FUZZ_CHECK(t.ok() == portOK(port));
  if (!t.ok()) {
    FUZZ_CHECK(t.error().msg == "not a port: " + arg);
    return;
  }
  FUZZ_CHECK(!t->host.empty() && t->host != "localhost");
  FUZZ_CHECK(t->port == port);
  FUZZ_CHECK(t->text() == t->host + ":" + port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = fuzz::fields(fuzz::bytes(data, size));

  ui::FlagSet flags({tunnel::nameFlag()});
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("-", 0) != 0) {
      positional.push_back(args[i]);
      continue;
    }
    std::vector<std::string> tail(args.begin() + static_cast<long>(i), args.end());
    ui::FlagSet::Parsed p = flags.tryParse(tail);
    if (p.outcome == ui::FlagSet::Outcome::kOk) {
      // What is left is the end of the arguments given.
      FUZZ_CHECK(p.rest.size() <= tail.size());
      FUZZ_CHECK(
          std::equal(p.rest.begin(), p.rest.end(), tail.end() - static_cast<long>(p.rest.size())));
      FUZZ_CHECK(p.error.empty());
      positional.insert(positional.end(), p.rest.begin(), p.rest.end());
    } else if (p.outcome == ui::FlagSet::Outcome::kError) {
      FUZZ_CHECK(!p.error.empty());
    }
    break;
  }
  (void)flags.get("name");
  for (const std::string& a : positional) checkTarget(a);
  for (const std::string& a : args) checkTarget(a);
  return 0;
}

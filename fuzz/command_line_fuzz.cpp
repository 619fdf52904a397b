// Windows command-line quoting: platform::commandLine and quoteArg read back
// by the C runtime's rules give every argument; winQuote does for the
// arguments it is meant for.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/command_line.h"
#include "windows_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = fuzz::fields(fuzz::bytes(data, size));

  FUZZ_CHECK(testing_support::parseWindowsArgs(platform::commandLine(args)) == args);
  for (const std::string& a : args) {
    FUZZ_CHECK(testing_support::parseWindowsArgs(platform::quoteArg(a)) ==
               std::vector<std::string>{a});
    std::string w = platform::winQuote(a);
    if (testing_support::winQuoteKeeps(a)) {
      FUZZ_CHECK(testing_support::parseWindowsArgs(w) == std::vector<std::string>{a});
    }
  }
  return 0;
}

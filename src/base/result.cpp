// The loud end of a value taken from a failed Result.
#include "base/result.h"

#include <cstdio>
#include <cstdlib>

namespace base {

void valueOfFailure(const std::string& msg) {
  std::fprintf(stderr, "qv: internal error: the value of a failed result (%s)\n", msg.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace base

// A stand-in for frpc (filled in with the supervisor).
#include "fake_common.h"

int main(int argc, char** argv) {
  auto args = fakeArgs(argc, argv);
  std::string line = "frpc";
  for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
  recordLine(line);
  return 0;
}

// A stand-in for schtasks and powershell (filled in with qv service).
#include "fake_common.h"

int main(int argc, char** argv) {
  auto args = fakeArgs(argc, argv);
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
  recordLine(line);
  return 0;
}

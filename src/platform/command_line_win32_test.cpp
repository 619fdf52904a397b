// splitCommandLine against the system's own CommandLineToArgvW, over every
// short line made of the characters its rules turn on.
#include <windows.h>
// windows.h must come first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/win32.h"

namespace {

std::vector<std::string> systemSplit(const std::string& line) {
  int n = 0;
  wchar_t** wargv = CommandLineToArgvW(platform::widen(line).c_str(), &n);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) out.push_back(platform::narrow(wargv[i]));
  LocalFree(wargv);
  return out;
}

}  // namespace

TEST(SplitCommandLine, AgreesWithTheSystem) {
  // Every line of up to five of these characters (3906 of them), alone,
  // after a program's name and after a quoted one.
  const std::string alphabet = "a \t\"\\";
  std::vector<std::string> lines = {""};
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() == 5) continue;
    for (char c : alphabet) lines.push_back(lines[i] + c);
  }
  int differences = 0;
  for (const std::string& tail : lines) {
    for (const std::string& line : {tail, "p " + tail, "\"C:\\a b\\p.exe\"" + tail}) {
      if (line.empty()) continue;  // the system names the program then
      auto ours = platform::splitCommandLine(line);
      auto theirs = systemSplit(line);
      if (ours != theirs && ++differences <= 10) ADD_FAILURE() << "line: [" << line << "]";
    }
  }
  EXPECT_EQ(differences, 0);
}

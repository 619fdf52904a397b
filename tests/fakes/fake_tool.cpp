// A stand-in for schtasks, powershell, systemctl, loginctl and tail:
// installed under those names, it records each call as a JSON array line
// [tool, args...] in $FAKE_LOG, at "/Create ... /XML <file>" copies the
// file's bytes to $FAKE_XML, prints "fake <tool> <word>: out" to standard
// output (or the text of $FAKE_OUT_<tool>, when set) and "...: err" to
// standard error, and exits with $FAKE_STATUS (default 1) when its tool
// name or word is listed in $FAKE_FAIL (comma-separated), 0 otherwise. Its
// word is the first argument that does not start with "--": "/Create" for
// schtasks, "daemon-reload" for systemctl --user daemon-reload.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_common.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

// The tool's name: argv[0] without directory and ".exe", lower-cased.
std::string toolName(const std::string& argv0) {
  std::string name = argv0.substr(argv0.find_last_of("/\\") + 1);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
    name.resize(name.size() - 4);
  return name;
}

// Copies the definition file given after /XML to $FAKE_XML.
void copyDefinition(const std::vector<std::string>& args) {
  std::string to = envOr("FAKE_XML", "");
  if (to.empty()) return;
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] != "/XML") continue;
    FILE* in = openFile(args[i + 1], "rb");
    FILE* out = openFile(to, "wb");
    if (in && out) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
  }
}

bool listed(const std::string& list, const std::string& word) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (!word.empty() && list.compare(start, end - start, word) == 0 && end - start == word.size())
      return true;
    start = end + 1;
  }
  return false;
}

std::string commandWord(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].compare(0, 2, "--") != 0) return args[i];
  return "";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::vector<std::string> args = fakeArgs(argc, argv);
  std::string tool = toolName(args.empty() ? "fake" : args[0]);
  std::string first = commandWord(args);

  std::string line = "[" + jsonString(tool);
  for (size_t i = 1; i < args.size(); ++i) line += ", " + jsonString(args[i]);
  recordLine(line + "]");
  if (first == "/Create") copyDefinition(args);

  std::string said = "fake " + tool + " " + first;
  std::string out = envOr(("FAKE_OUT_" + tool).c_str(), said + ": out\n");
  std::fputs(out.c_str(), stdout);
  std::fputs((said + ": err\n").c_str(), stderr);
  std::fflush(stdout);

  std::string fail = envOr("FAKE_FAIL", "");
  if (listed(fail, tool) || listed(fail, first))
    return std::atoi(envOr("FAKE_STATUS", "1").c_str());
  return 0;
}

// A stand-in for frpc. Each start is driven by the environment:
//   FAKE_LOG          appends "frpc <arguments>" once the fake is ready for
//                     signals, and "interrupted" when an interrupt stops it
//   FAKE_ARGS         gets the arguments, one a line
//   FAKE_CONFIG_COPY  gets a copy of the file given after "-c"
//   FAKE_VALUES       gets the values read from that file, as JSON
//   FAKE_PID_FILE     gets the fake's process id (Wine's own id under Wine)
//   FAKE_SAY          written as it stands to standard output once started,
//                     FAKE_SAY_ERR to standard error
//   FAKE_FRPC         what to do, one entry per start, separated by commas;
//                     the n-th start (counted in FAKE_LOG) takes the n-th
//                     entry and the last one repeats:
//                       run          run until interrupted, then exit 0 (default)
//                       ignore       ignore interrupts: run until killed
//                       exit N       exit at once with status N
//                       sleep MS N   exit with status N after MS milliseconds
// The file given after "-c" is read first, as frpc reads it (frpc_file.h):
// a file frpc would refuse ends the fake with status 1, its message on
// standard output and "refused: <message>" in FAKE_LOG.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_common.h"
#include "frpc_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

std::string readAll(const std::string& path) {
  FILE* f = openFile(path, "rb");
  if (!f) return "";
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

void writeAll(const std::string& path, const std::string& bytes) {
  // Whole or not at all: a test may be waiting for the file to appear.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // rename replaces the file at once where the system allows it; where it
  // refuses an existing target (Windows' C library), the old file goes first.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(path.c_str());
    std::rename(tmp.c_str(), path.c_str());
  }
}

// Earlier starts, as recorded in FAKE_LOG.
size_t earlierStarts() {
  std::string log = readAll(envOr("FAKE_LOG", ""));
  std::istringstream lines(log);
  size_t n = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("frpc", 0) == 0) ++n;
  }
  return n;
}

std::string behaviour() {
  std::vector<std::string> entries;
  std::istringstream list(envOr("FAKE_FRPC", "run"));
  for (std::string e; std::getline(list, e, ',');) entries.push_back(e);
  if (entries.empty()) return "run";
  size_t n = earlierStarts();
  return entries[n < entries.size() ? n : entries.size() - 1];
}

#ifdef _WIN32
HANDLE interrupted = nullptr;
bool ignoring = false;

BOOL WINAPI onConsoleEvent(DWORD) {
  if (!ignoring) SetEvent(interrupted);
  return TRUE;
}

void prepareSignals(bool ignore) {
  ignoring = ignore;
  interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForInterrupt() { WaitForSingleObject(interrupted, INFINITE); }

void sleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

void waitForever() { Sleep(INFINITE); }

long processID() { return static_cast<long>(GetCurrentProcessId()); }
#else
sigset_t stops;

void prepareSignals(bool ignore) {
  if (ignore) {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    return;
  }
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
}

void waitForInterrupt() {
  int sig = 0;
  sigwait(&stops, &sig);
}

void sleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

void waitForever() {
  for (;;) pause();
}

long processID() { return static_cast<long>(getpid()); }
#endif

}  // namespace

int main(int argc, char** argv) {
  auto args = fakeArgs(argc, argv);
  std::istringstream what(behaviour());
  std::string mode;
  what >> mode;
  prepareSignals(mode == "ignore");

  std::string copy = envOr("FAKE_CONFIG_COPY", "");
  std::string config;
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] != "-c") continue;
    config = args[i + 1];
    if (!copy.empty()) writeAll(copy, readAll(config));
  }
  FrpcFile file;
  if (!config.empty()) {
    FILE* f = openFile(config, "rb");
    if (f) {
      std::fclose(f);
      file = readFrpcFile(readAll(config));
    } else {
      file.error = "open " + config + ": no such file or directory";
    }
    std::string values = envOr("FAKE_VALUES", "");
    if (file.ok && !values.empty()) writeAll(values, file.json + "\n");
  }
  std::string argsFile = envOr("FAKE_ARGS", "");
  if (!argsFile.empty()) {
    std::string lines;
    for (size_t i = 1; i < args.size(); ++i) lines += args[i] + "\n";
    writeAll(argsFile, lines);
  }
  std::string pidFile = envOr("FAKE_PID_FILE", "");
  if (!pidFile.empty()) writeAll(pidFile, std::to_string(processID()) + "\n");
  for (auto [name, stream] : {std::pair{"FAKE_SAY", stdout}, std::pair{"FAKE_SAY_ERR", stderr}}) {
    std::string say = envOr(name, "");
    std::fwrite(say.data(), 1, say.size(), stream);
    std::fflush(stream);
  }
  std::string line = "frpc";
  for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
  recordLine(line);
  if (!config.empty() && !file.ok) {
    recordLine("refused: " + file.error);
    std::printf("%s\n", file.error.c_str());
    return 1;
  }

  if (mode == "exit" || mode == "sleep") {
    int ms = 0, status = 0;
    if (mode == "sleep") what >> ms;
    what >> status;
    sleepMs(ms);
    return status;
  }
  if (mode == "ignore") {
    waitForever();
  }
  waitForInterrupt();
  recordLine("interrupted");
  return 0;
}

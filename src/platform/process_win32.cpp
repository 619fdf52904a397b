// Child processes on Windows: CreateProcessW with a quoted command line,
// the search path (with PATHEXT) and the executable's own path. Every child
// joins a job object that kills it when we end.
#include "platform/win32.h"

#include <cwctype>

#include "platform/command_line.h"
#include "platform/env.h"
#include "platform/process.h"

namespace platform {

unsigned long processId() { return GetCurrentProcessId(); }

namespace {

std::wstring lowered(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::vector<std::wstring> splitList(const std::wstring& list) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring item = list.substr(start, end - start);
    if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"')
      item = item.substr(1, item.size() - 2);
    if (!item.empty()) out.push_back(item);
    start = end + 1;
  }
  return out;
}

bool isFile(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool endsWith(const std::wstring& s, const std::wstring& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The job every child is put in. Only we hold its handle (it is not
// inherited), so when we end, however we end, the system closes it and
// kills what is left in it.
HANDLE childJob() {
  static HANDLE job = [] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (!j) return HANDLE(nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info)) {
      CloseHandle(j);
      return HANDLE(nullptr);
    }
    return j;
  }();
  return job;
}

// The null device as a handle the child may inherit; nullptr when it
// cannot be opened.
HANDLE inheritableNull() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_EXISTING, 0, nullptr);
  return nul == INVALID_HANDLE_VALUE ? nullptr : nul;
}

// A copy of one of our standard handles that the child may inherit;
// nullptr when there is none.
HANDLE inheritable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (h && h != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS))
    return copy;
  return nullptr;
}

// Starts the program at `path` suspended, its standard input the null
// device and its output ours or the null device, or `capture` (an
// inheritable handle, closed here) for its standard output. The system's
// error code on failure.
DWORD createChild(const std::string& path, const std::vector<std::string>& args, Output output,
                  PROCESS_INFORMATION& pi, HANDLE capture = nullptr, HANDLE errCapture = nullptr) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring line = widen(commandLine(argv));
  bool discard = output == Output::kDiscard;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inheritableNull();
  si.hStdOutput = capture ? capture : discard ? inheritableNull() : inheritable(STD_OUTPUT_HANDLE);
  si.hStdError = errCapture ? errCapture
                 : discard  ? inheritableNull()
                            : inheritable(STD_ERROR_HANDLE);
  BOOL ok = CreateProcessW(widen(path).c_str(), line.data(), nullptr, nullptr, TRUE,
                           CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
  DWORD code = ok ? 0 : GetLastError();
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
    if (h) CloseHandle(h);
  }
  return code;
}

// The exit result of a child that has ended.
ExitResult exitResult(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return base::fail("wait: " + errorText(GetLastError()));
  if (code == 0) return std::nullopt;
  return base::fail("exit status " + std::to_string(code));
}

// A pipe whose write end the child inherits and whose read end stays ours.
bool makePipe(HANDLE& read, HANDLE& write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&read, &write, &sa, 0)) return false;
  if (!SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) {
    CloseHandle(read);
    CloseHandle(write);
    read = write = nullptr;
    return false;
  }
  return true;
}

}  // namespace

struct Process::Impl {
  Impl(HANDLE h, HANDLE outRead, HANDLE errRead) : handle(h), out(outRead), err(errRead) {}
  ~Impl() {
    CloseHandle(handle);
    for (HANDLE pipe : {out, err}) {
      if (pipe) CloseHandle(pipe);
    }
  }

  bool ended() const { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

  // The handle stays open until the Process goes, so it can never name
  // another process, and every call on it is safe from any thread.
  const HANDLE handle;
  const HANDLE out, err;  // the read ends of the output pipes, or null
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::~Process() = default;

base::Result<std::unique_ptr<Process>> Process::start(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      ChildOutput output) {
  base::Result<std::string> path = findProgram(program);
  if (!path.ok()) return base::Error{"exec " + program + ": executable file not found in %PATH%"};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (output == ChildOutput::kPipes &&
      (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite))) {
    DWORD code = GetLastError();
    for (HANDLE h : {outRead, outWrite}) {
      if (h) CloseHandle(h);
    }
    return base::Error{"pipe: " + errorText(code)};
  }
  PROCESS_INFORMATION pi = {};
  // Suspended until it is in the job, so nothing it starts can escape it.
  // createChild closes the write ends.
  if (DWORD code = createChild(*path, args, Output::kInherit, pi, outWrite, errWrite)) {
    for (HANDLE h : {outRead, errRead}) {
      if (h) CloseHandle(h);
    }
    return base::Error{"exec " + program + ": " + errorText(code)};
  }

  // Without a job (a system that refuses nested jobs) the child still runs,
  // only untied.
  if (HANDLE job = childJob()) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return std::unique_ptr<Process>(
      new Process(std::make_unique<Impl>(pi.hProcess, outRead, errRead)));
}

size_t Process::read(Stream stream, char* buf, size_t size) {
  HANDLE pipe = stream == Stream::kOut ? impl_->out : impl_->err;
  DWORD got = 0;
  if (!pipe || size == 0) return 0;
  DWORD want = size > 65536 ? 65536 : static_cast<DWORD>(size);
  if (!ReadFile(pipe, buf, want, &got, nullptr)) return 0;  // broken pipe: the writers are gone
  return got;
}

ExitResult Process::wait() {
  if (WaitForSingleObject(impl_->handle, INFINITE) != WAIT_OBJECT_0)
    return base::fail("wait: " + errorText(GetLastError()));
  return exitResult(impl_->handle);
}

base::Err Process::interrupt() {
  // A console program can't send Ctrl-C to another one alone: the child
  // gets the console's own Ctrl-C when the user presses it.
  return base::fail("interrupt: not supported on Windows");
}

base::Err Process::kill() {
  if (impl_->ended()) return base::fail("process already finished");
  if (!TerminateProcess(impl_->handle, 1)) return base::fail("kill: " + errorText(GetLastError()));
  return std::nullopt;
}

base::Result<std::string> findProgram(const std::string& name) {
  if (name.find_first_of("\\/:") != std::string::npos) return name;
  std::wstring wname = widen(name);
  std::wstring pathext = widen(envOr("PATHEXT"));
  if (pathext.empty()) pathext = L".com;.exe;.bat;.cmd";
  std::vector<std::wstring> exts;
  bool hasExt = false;
  for (const std::wstring& e : splitList(lowered(pathext))) {
    if (e[0] != L'.') continue;
    exts.push_back(e);
    if (endsWith(lowered(wname), e)) hasExt = true;
  }
  // The current directory is not searched: only the directories of PATH.
  for (const std::wstring& dir : splitList(widen(envOr("PATH")))) {
    std::wstring stem = dir;
    if (stem.back() != L'\\' && stem.back() != L'/') stem += L'\\';
    stem += wname;
    if (hasExt && isFile(stem)) return narrow(stem);
    for (const std::wstring& e : exts)
      if (isFile(stem + e)) return narrow(stem + e);
  }
  return base::Error{"exec: \"" + name + "\": executable file not found in %PATH%"};
}

base::Result<ExitResult> runToEnd(const std::string& program, const std::vector<std::string>& args,
                                  Output output) {
  base::Result<std::string> path = findProgram(program);
  if (!path.ok()) return path.error();
  PROCESS_INFORMATION pi = {};
  if (DWORD code = createChild(*path, args, output, pi))
    return base::Error{"start " + *path + ": " + errorText(code)};
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  ExitResult result = exitResult(pi.hProcess);
  CloseHandle(pi.hProcess);
  return result;
}

base::Result<std::string> runForOutput(const std::string& program,
                                       const std::vector<std::string>& args) {
  base::Result<std::string> path = findProgram(program);
  if (!path.ok()) return path.error();
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
    return base::Error{"pipe: " + errorText(GetLastError())};
  // Only the child's end is passed on.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION pi = {};
  if (DWORD code = createChild(*path, args, Output::kDiscard, pi, writeEnd)) {
    CloseHandle(readEnd);
    return base::Error{"start " + *path + ": " + errorText(code)};
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  std::string text;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  CloseHandle(readEnd);
  WaitForSingleObject(pi.hProcess, INFINITE);
  ExitResult result = exitResult(pi.hProcess);
  CloseHandle(pi.hProcess);
  if (result.failed()) return *result;
  return text;
}

base::Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return base::Error{"GetModuleFileName: " + errorText(GetLastError())};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }

  // Links resolved through the file itself; on failure the path as loaded.
  HANDLE h = CreateFileW(buf.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return narrow(buf);
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= final.size()) {
    final.resize(n);
    n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(h);
  if (n == 0 || n >= final.size()) return narrow(buf);
  final.resize(n);
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return narrow(L"\\\\" + final.substr(8));
  if (final.rfind(L"\\\\?\\", 0) == 0) return narrow(final.substr(4));
  return narrow(final);
}

}  // namespace platform

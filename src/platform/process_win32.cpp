// Child processes on Windows: CreateProcessW with a quoted command line.
// Every child joins a job object that kills it when we end.
#include "platform/win32.h"

#include "platform/command_line.h"
#include "platform/env.h"
#include "platform/process.h"

namespace platform {

namespace {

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

// An inheritable copy of one of our standard handles, for the child.
HANDLE inheritable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (h && h != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS))
    return copy;
  return nullptr;
}

}  // namespace

struct Process::Impl {
  explicit Impl(HANDLE h) : handle(h) {}
  ~Impl() { CloseHandle(handle); }

  bool ended() const { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

  // The handle stays open until the Process goes, so it can never name
  // another process, and every call on it is safe from any thread.
  const HANDLE handle;
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::~Process() = default;

Result<std::unique_ptr<Process>> Process::start(const std::string& program,
                                                const std::vector<std::string>& args) {
  Result<std::string> path = findProgram(program);
  if (!path.ok()) return Error{"exec " + program + ": executable file not found in %PATH%"};
  std::vector<std::string> argv = {*path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring line = widen(commandLine(argv));

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  HANDLE out = inheritable(STD_OUTPUT_HANDLE);
  HANDLE err = inheritable(STD_ERROR_HANDLE);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul == INVALID_HANDLE_VALUE ? nullptr : nul;
  si.hStdOutput = out;
  si.hStdError = err;

  // Suspended until it is in the job, so nothing it starts can escape it.
  PROCESS_INFORMATION pi = {};
  BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                           nullptr, &si, &pi);
  DWORD code = GetLastError();
  for (HANDLE h : {si.hStdInput, out, err}) {
    if (h) CloseHandle(h);
  }
  if (!ok) return Error{"exec " + program + ": " + errorText(code)};

  // Without a job (a system that refuses nested jobs) the child still runs,
  // only untied.
  if (HANDLE job = childJob()) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return std::unique_ptr<Process>(new Process(std::make_unique<Impl>(pi.hProcess)));
}

ExitResult Process::wait() {
  if (WaitForSingleObject(impl_->handle, INFINITE) != WAIT_OBJECT_0)
    return fail("wait: " + errorText(GetLastError()));
  DWORD code = 0;
  if (!GetExitCodeProcess(impl_->handle, &code)) return fail("wait: " + errorText(GetLastError()));
  if (code == 0) return std::nullopt;
  return fail("exit status " + std::to_string(code));
}

Err Process::interrupt() {
  // A console program can't send Ctrl-C to another one alone: the child
  // gets the console's own Ctrl-C when the user presses it.
  return fail("interrupt: not supported on Windows");
}

Err Process::kill() {
  if (impl_->ended()) return fail("process already finished");
  if (!TerminateProcess(impl_->handle, 1)) return fail("kill: " + errorText(GetLastError()));
  return std::nullopt;
}

}  // namespace platform

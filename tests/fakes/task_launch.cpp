// Starts a scheduled task's action the way the Task Scheduler does at
// log-on: CreateProcessW of "<Command> <Arguments>" taken from a task
// definition (UTF-16LE XML, as qv writes it), with this program's
// environment minus every QV_ variable. Windows only.
//
//   task_launch <definition.xml>
//
// Prints "started <pid>", then waits for a line (or the end) on standard
// input, ends every process of the action (a job object holds them all,
// children included), waits until none is left and prints "ended". Exit
// status 0 when all of that worked.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring readDefinition(const wchar_t* path) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return L"";
  std::string bytes;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
  CloseHandle(f);
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return L"";
  std::wstring text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// The text of the element, its entities read back.
std::wstring element(const std::wstring& xml, const std::wstring& name) {
  size_t start = xml.find(L"<" + name + L">");
  size_t end = xml.find(L"</" + name + L">");
  if (start == std::wstring::npos || end == std::wstring::npos) return L"";
  start += name.size() + 2;
  std::wstring raw = xml.substr(start, end - start), out;
  static const std::pair<const wchar_t*, wchar_t> entities[] = {
      {L"&quot;", L'"'}, {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&apos;", L'\''}};
  for (size_t i = 0; i < raw.size();) {
    bool matched = false;
    for (const auto& [entity, ch] : entities) {
      std::wstring e = entity;
      if (raw.compare(i, e.size(), e) == 0) {
        out += ch;
        i += e.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += raw[i++];
  }
  return out;
}

// This program's environment without the QV_ variables, as a block.
std::vector<wchar_t> environmentWithoutQv() {
  std::vector<wchar_t> block;
  wchar_t* env = GetEnvironmentStringsW();
  for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
    if (_wcsnicmp(p, L"QV_", 3) == 0) continue;
    block.insert(block.end(), p, p + wcslen(p) + 1);
  }
  FreeEnvironmentStringsW(env);
  block.push_back(L'\0');
  return block;
}

int fail(const char* what) {
  std::printf("task_launch: %s failed (%lu)\n", what, GetLastError());
  std::fflush(stdout);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: task_launch <definition.xml>\n");
    return 2;
  }
  std::wstring xml = readDefinition(argv[1]);
  std::wstring command = element(xml, L"Command"), arguments = element(xml, L"Arguments");
  if (command.empty()) return fail("reading the definition");
  std::wstring line = command + L" " + arguments;

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return fail("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  std::vector<wchar_t> env = environmentWithoutQv();
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &si, &pi))
    return fail("CreateProcessW");
  if (!AssignProcessToJobObject(job, pi.hProcess)) {
    TerminateProcess(pi.hProcess, 1);
    return fail("AssignProcessToJobObject");
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  std::printf("started %lu\n", pi.dwProcessId);
  std::fflush(stdout);

  char c;
  DWORD n = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
  }

  TerminateJobObject(job, 1);
  WaitForSingleObject(pi.hProcess, 30000);
  // Every process of the job, cmd.exe's children included, must be gone.
  for (int i = 0; i < 300; ++i) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr))
      return fail("QueryInformationJobObject");
    if (info.ActiveProcesses == 0) {
      std::printf("ended\n");
      std::fflush(stdout);
      return 0;
    }
    Sleep(100);
  }
  std::printf("task_launch: processes left in the job\n");
  return 1;
}

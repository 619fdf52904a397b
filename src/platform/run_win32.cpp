// Running a program to its end, the search path (with PATHEXT) and the
// executable's own path on Windows.
#include <cwctype>

#include "platform/command_line.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/win32.h"

namespace platform {

namespace {

std::wstring lowered(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// Splits a list at its semicolons, takes off quotes around a whole item and drops empty items:
// `"C:\a b";;D:\x` gives `C:\a b` and `D:\x`. findProgram relies on no item being empty when it
// looks at the first or last character.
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

// A handle that the child may inherit: a copy of ours, or the null device.
HANDLE inheritable(DWORD stdHandle, bool discard, bool read) {
  // The TRUE in the security attributes makes the new handle inheritable; without it the child
  // could not use the null device.
  if (discard) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(L"NUL", read ? GENERIC_READ : GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  }
  // A process without a console may have no standard handle; the child then gets the invalid
  // value, which closeIfOpen passes over.
  HANDLE ours = GetStdHandle(stdHandle);
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (ours == nullptr || ours == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return INVALID_HANDLE_VALUE;
  return copy;
}

void closeIfOpen(HANDLE h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace

Result<std::string> findProgram(const std::string& name) {
  // A separator or a drive's colon makes the name a path, which comes back without a search or a
  // check.
  if (name.find_first_of("\\/:") != std::string::npos) return name;
  std::wstring wname = widen(name);
  std::wstring pathext = widen(envOr("PATHEXT"));
  if (pathext.empty()) pathext = L".com;.exe;.bat;.cmd";
  std::vector<std::wstring> exts;
  bool hasExt = false;
  // Both the list and the name are lowered, so "Tool.EXE" counts as having the extension ".exe".
  // Entries that don't start with a dot are ignored.
  for (const std::wstring& e : splitList(lowered(pathext))) {
    if (e[0] != L'.') continue;
    exts.push_back(e);
    if (endsWith(lowered(wname), e)) hasExt = true;
  }
  // The current directory is not searched: only the directories of PATH.
  for (const std::wstring& dir : splitList(widen(envOr("PATH")))) {
    std::wstring base = dir;
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += wname;
    // The bare name is tried only when it ends in a listed extension. Otherwise "tool" is tried as
    // tool.com, tool.exe and so on in one directory before the next directory is looked at, so the
    // order of PATH outranks that of PATHEXT.
    if (hasExt && isFile(base)) return narrow(base);
    for (const std::wstring& e : exts)
      if (isFile(base + e)) return narrow(base + e);
  }
  return Error{"exec: \"" + name + "\": executable file not found in %PATH%"};
}

Err runToEnd(const std::string& program, const std::vector<std::string>& args, Output output) {
  Result<std::string> path = findProgram(program);
  if (!path.ok()) return path.error();
  std::wstring wpath = widen(*path);
  std::vector<std::string> argv = {*path};
  argv.insert(argv.end(), args.begin(), args.end());
  // Kept in a variable of its own because CreateProcessW may write to the command line it is
  // given.
  std::wstring line = widen(commandLine(argv));

  bool discard = output == Output::Discard;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inheritable(STD_INPUT_HANDLE, true, true);
  si.hStdOutput = inheritable(STD_OUTPUT_HANDLE, discard, false);
  si.hStdError = inheritable(STD_ERROR_HANDLE, discard, false);
  PROCESS_INFORMATION pi{};
  // Handles must be inherited (the TRUE) for the three standard handles in `si` to reach the
  // child.
  BOOL started = CreateProcessW(wpath.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &si, &pi);
  // Read before the handles are closed, since those calls may replace the last error.
  DWORD startError = GetLastError();
  // The child has its own copies by now, so ours are closed whether or not it started.
  closeIfOpen(si.hStdInput);
  closeIfOpen(si.hStdOutput);
  closeIfOpen(si.hStdError);
  if (!started) return Error{"start " + *path + ": " + errorText(startError)};

  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  BOOL got = GetExitCodeProcess(pi.hProcess, &code);
  // Saved ahead of CloseHandle for the same reason as the start error.
  DWORD codeError = GetLastError();
  CloseHandle(pi.hProcess);
  if (!got) return Error{"wait: " + errorText(codeError)};
  if (code == 0) return std::nullopt;
  return Error{"exit status " + std::to_string(code)};
}

Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Error{"GetModuleFileName: " + errorText(GetLastError())};
    // A path that doesn't fit is cut and the buffer's size is returned, so only a smaller count
    // means the whole path; otherwise the buffer doubles and the call is repeated.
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
  // When the buffer is too small the result is the size needed with the terminator, otherwise the
  // length without it. A path of 300 characters first gives 301, then 300 in a buffer of 301,
  // which passes the check below.
  if (n >= final.size()) {
    final.resize(n);
    n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(h);
  if (n == 0 || n >= final.size()) return narrow(buf);
  final.resize(n);
  // The path comes with the `\\?\` prefix. `\\?\UNC\server\share\q.exe` becomes
  // `\\server\share\q.exe`; this form is tested first because the shorter prefix below matches it
  // too and would leave `UNC\server`.
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return narrow(L"\\\\" + final.substr(8));
  // `\\?\C:\x\q.exe` becomes `C:\x\q.exe`.
  if (final.rfind(L"\\\\?\\", 0) == 0) return narrow(final.substr(4));
  return narrow(final);
}

}  // namespace platform

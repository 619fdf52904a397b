// A lock on a folder on Windows: LockFileEx on a file ".lock" in it, opened
// to be deleted when the last run that has it open closes it.
#include "platform/dir_lock.h"
#include "platform/path.h"
#include "platform/win32.h"

namespace platform {

namespace {

// The handle kept as an integer in the header, which names no Windows type.
HANDLE asHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);  // NOLINT(performance-no-int-to-ptr): a handle is an integer
}

// True when the folder lists the name (a file being deleted is still listed).
bool listed(const std::string& path) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widen(path).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

// The lock file, opened or made. Once the run that made it has closed it,
// it may linger, being deleted, while others still have it open; it cannot
// be opened then (access is denied), and is tried again until it is gone.
HANDLE openLockFile(const std::string& path, DWORD& code) {
  for (int tries = 0;; ++tries) {
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    code = GetLastError();
    // For as long as a run that holds it may take to download (ten
    // minutes at most), checked every tenth of a second.
    if (code != ERROR_ACCESS_DENIED || !listed(path) || tries == 6000) return h;
    Sleep(100);
  }
}

}  // namespace

DirLock::~DirLock() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
}

base::Result<Locked> DirLock::lock(const std::string& dir, const std::function<void()>& onWait) {
  std::string path = joinPath(dir, ".lock");
  DWORD code = 0;
  HANDLE h = openLockFile(path, code);
  if (h == INVALID_HANDLE_VALUE) {
    if (code == ERROR_PATH_NOT_FOUND) return Locked::kFolderGone;
    return base::Error{"open " + path + ": " + errorText(code)};
  }
  OVERLAPPED whole{};
  Locked how = Locked::kAtOnce;
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      CloseHandle(h);
      return base::Error{"lock " + path + ": " + errorText(code)};
    }
    onWait();
    how = Locked::kAfterWaiting;
    OVERLAPPED again{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &again)) {
      code = GetLastError();
      CloseHandle(h);
      return base::Error{"lock " + path + ": " + errorText(code)};
    }
  }
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return how;
}

base::Result<std::vector<std::string>> listDir(const std::string& dir) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widen(joinPath(dir, "*")).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE)
    return base::Error{"read " + dir + ": " + errorText(GetLastError())};
  do {
    std::string name = narrow(found.cFileName);
    if (name != "." && name != "..") out.push_back(name);
  } while (FindNextFileW(h, &found));
  DWORD code = GetLastError();
  FindClose(h);
  if (code != ERROR_NO_MORE_FILES) return base::Error{"read " + dir + ": " + errorText(code)};
  return out;
}

}  // namespace platform
